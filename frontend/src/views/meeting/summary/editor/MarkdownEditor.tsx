// The rich-text Markdown editor of the summary and the meeting notes. What it
// loads may come from a model, an MCP client or another device, so raw HTML
// is taken as text, only web, e-mail and transcript-time links keep their
// address, and a click on a link never navigates the page.
//
//   <MarkdownEditor markdown={text} onChange={save} onNavigateToTime={seek} placeholder="…" />
import { useEffect, useImperativeHandle, useRef, type Ref } from 'react';
import { EditorContent, useEditor, type Editor } from '@tiptap/react';
import StarterKit from '@tiptap/starter-kit';
import Placeholder from '@tiptap/extension-placeholder';
import TaskList from '@tiptap/extension-task-list';
import TaskItem from '@tiptap/extension-task-item';
import { Markdown } from '@tiptap/markdown';
import { cn } from '../../../../components/shared/cn';
import { FormatBar } from './FormatBar';
import { followLink, isSafeUrl, safeMarkdown } from '../../../../components/shared/markdownSafety';

export interface MarkdownEditorHandle {
  getMarkdown(): string;
  /** Replaces the content without reporting a change. */
  setMarkdown(markdown: string): void;
  focus(): void;
}

export interface MarkdownEditorProps {
  markdown: string;
  onChange(markdown: string): void;
  onBlur?(): void;
  placeholder?: string;
  /** Single line breaks stay line breaks (the notes). */
  hardBreaks?: boolean;
  editable?: boolean;
  autoFocus?: boolean;
  onNavigateToTime?(seconds: number): void;
  className?: string;
  /** Classes of the editable area itself (a minimum height that takes clicks). */
  contentClassName?: string;
  handle?: Ref<MarkdownEditorHandle | null>;
  /** Draws the formatting bar over the text. */
  formatBar?: boolean;
}

function extensions(placeholder: string, hardBreaks: boolean) {
  return [
    StarterKit.configure({
      link: {
        openOnClick: false,
        autolink: true,
        // The editor's own check as well as the one on loading: typed and pasted links obey it too.
        isAllowedUri: (url: string) => isSafeUrl(url),
      },
    }),
    TaskList,
    TaskItem.configure({ nested: true }),
    Placeholder.configure({ placeholder }),
    Markdown.configure({ markedOptions: { breaks: hardBreaks, gfm: true } }),
  ];
}

export function MarkdownEditor({
  markdown,
  onChange,
  onBlur,
  placeholder = '',
  hardBreaks = false,
  editable = true,
  autoFocus = false,
  onNavigateToTime,
  className,
  contentClassName,
  handle,
  formatBar = false,
}: MarkdownEditorProps) {
  const callbacks = useRef({ onChange, onBlur, onNavigateToTime });
  callbacks.current = { onChange, onBlur, onNavigateToTime };
  const quiet = useRef(false);
  // Normalising transactions (on load, on focus) change no text and report nothing.
  const last = useRef<string | null>(null);

  const editor = useEditor({
    extensions: extensions(placeholder, hardBreaks),
    content: safeMarkdown(markdown),
    contentType: 'markdown',
    editable,
    autofocus: autoFocus ? 'end' : false,
    onCreate: ({ editor: e }) => {
      last.current = e.getMarkdown();
    },
    onUpdate: ({ editor: e }) => {
      const next = e.getMarkdown();
      if (quiet.current || next === last.current) return;
      last.current = next;
      callbacks.current.onChange(next);
    },
    onBlur: () => callbacks.current.onBlur?.(),
    editorProps: {
      // `rich-editor` carries the base styles' placeholder and timestamp-link rules.
      attributes: { class: cn('rich-editor prose selectable-text outline-none', contentClassName), dir: 'auto' },
      handleDOMEvents: {
        click: (_view, event) => {
          const link = (event.target as HTMLElement | null)?.closest?.('a');
          if (!link) return false;
          event.preventDefault();
          followLink(link.getAttribute('href') ?? '', callbacks.current.onNavigateToTime);
          return true;
        },
      },
    },
  });

  useEffect(() => {
    if (editor && editor.isEditable !== editable) editor.setEditable(editable, false);
  }, [editor, editable]);

  useImperativeHandle(
    handle,
    () => ({
      getMarkdown: () => editor?.getMarkdown() ?? markdown,
      setMarkdown: (next: string) => {
        setQuietly(editor, quiet, next);
        last.current = editor?.getMarkdown() ?? null;
      },
      focus: () => editor?.commands.focus('end'),
    }),
    [editor, markdown],
  );

  return (
    <>
      {formatBar && <FormatBar editor={editor} />}
      <EditorContent editor={editor} className={cn('min-h-0', className)} />
    </>
  );
}

function setQuietly(editor: Editor | null, quiet: { current: boolean }, markdown: string) {
  if (!editor) return;
  quiet.current = true;
  try {
    editor.commands.setContent(safeMarkdown(markdown), { contentType: 'markdown', emitUpdate: false });
  } finally {
    quiet.current = false;
  }
}
