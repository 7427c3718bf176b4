// Markdown from models and agents, drawn with the prose styles. Raw HTML in the
// text is never rendered (skipped), and links open in the browser.
//   <Markdown text={summary.markdown} />

import ReactMarkdown, { type Components } from 'react-markdown';
import { cn } from './cn';
import { openExternal } from './links';

const SAFE_SCHEMES = /^(https?:|mailto:|tel:)/i;

/** Only web, e-mail and phone links survive; anything else loses its address. */
export function safeUrl(url: string): string {
  const trimmed = url.trim();
  return SAFE_SCHEMES.test(trimmed) ? trimmed : '';
}

const components: Components = {
  a({ href, children }) {
    const url = href ?? '';
    return (
      <a
        href={url || undefined}
        onClick={(e) => {
          e.preventDefault();
          if (url) openExternal(url);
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

export function Markdown({ text, className }: { text: string; className?: string }) {
  return (
    <div className={cn('prose selectable-text', className)}>
      <ReactMarkdown skipHtml urlTransform={safeUrl} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
