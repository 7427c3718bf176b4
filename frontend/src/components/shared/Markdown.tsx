// Markdown from models and agents, drawn with the prose styles. Raw HTML in the
// text is shown as text, never parsed, and only web, e-mail and transcript-time
// links keep an address; a click never navigates the page.
//   <Markdown text={summary.markdown} onNavigateToTime={seek} />
//   <Markdown text={repairMarkdown(partial)} inertLinks />

import { createElement, useMemo, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import { cn } from './cn';
import { followLink, safeMarkdown, safeUrl } from './markdownSafety';

export { followLink, safeUrl } from './markdownSafety';

export interface MarkdownProps {
  text: string;
  className?: string;
  /** Links drawn as underlined text that cannot be followed (a text still streaming). */
  inertLinks?: boolean;
  /** Where a "#timestamp-…" link goes. */
  onNavigateToTime?: (seconds: number) => void;
}

const BLOCKS = ['p', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote'] as const;

function components(inert: boolean, onNavigateToTime?: (seconds: number) => void): Components {
  const blocks = Object.fromEntries(
    BLOCKS.map((tag) => [tag, ({ children }: { children?: ReactNode }) => createElement(tag, { dir: 'auto' }, children)]),
  );
  return {
    ...blocks,
    a({ href, children }) {
      const url = safeUrl(href);
      if (inert) return <span className="underline">{children}</span>;
      return (
        <a
          href={url || undefined}
          onClick={(e) => {
            e.preventDefault();
            followLink(url, onNavigateToTime);
          }}
        >
          {children}
        </a>
      );
    },
    // Images would load from wherever the text points; show their alt text only.
    img({ alt }) {
      return <span>{alt ?? ''}</span>;
    },
  };
}

export function Markdown({ text, className, inertLinks = false, onNavigateToTime }: MarkdownProps) {
  const parts = useMemo(() => components(inertLinks, onNavigateToTime), [inertLinks, onNavigateToTime]);
  const safe = useMemo(() => safeMarkdown(text), [text]);
  return (
    <div className={cn('prose selectable-text', className)}>
      <ReactMarkdown urlTransform={(url) => safeUrl(url)} components={parts}>
        {safe}
      </ReactMarkdown>
    </div>
  );
}
