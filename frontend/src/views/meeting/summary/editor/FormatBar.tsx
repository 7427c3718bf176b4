// The formatting bar over a Markdown editor; drawn inactive (no editor) while
// a summary still streams, so the page does not jump when it completes.
import type { ReactNode } from 'react';
import { Bold, Heading2, Italic, List, ListChecks, ListOrdered, Strikethrough } from 'lucide-react';
import { useEditorState, type Editor } from '@tiptap/react';
import { IconButton } from '../../../../components/shared/Buttons';

interface Tool {
  label: string;
  icon: ReactNode;
  active(editor: Editor): boolean;
  run(editor: Editor): void;
}

const TOOLS: Tool[] = [
  { label: 'Bold', icon: <Bold size={14} />, active: (e) => e.isActive('bold'), run: (e) => e.chain().focus().toggleBold().run() },
  { label: 'Italic', icon: <Italic size={14} />, active: (e) => e.isActive('italic'), run: (e) => e.chain().focus().toggleItalic().run() },
  { label: 'Strikethrough', icon: <Strikethrough size={14} />, active: (e) => e.isActive('strike'), run: (e) => e.chain().focus().toggleStrike().run() },
  {
    label: 'Heading',
    icon: <Heading2 size={14} />,
    active: (e) => e.isActive('heading', { level: 2 }),
    run: (e) => e.chain().focus().toggleHeading({ level: 2 }).run(),
  },
  { label: 'Bulleted list', icon: <List size={14} />, active: (e) => e.isActive('bulletList'), run: (e) => e.chain().focus().toggleBulletList().run() },
  { label: 'Numbered list', icon: <ListOrdered size={14} />, active: (e) => e.isActive('orderedList'), run: (e) => e.chain().focus().toggleOrderedList().run() },
  { label: 'Checklist', icon: <ListChecks size={14} />, active: (e) => e.isActive('taskList'), run: (e) => e.chain().focus().toggleTaskList().run() },
];

export function FormatBar({ editor }: { editor: Editor | null }) {
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => (e ? TOOLS.map((t) => t.active(e)) : TOOLS.map(() => false)),
  });
  return (
    <div role="toolbar" aria-label="Formatting" className="mb-3 flex items-center gap-0.5 border-b border-line pb-2">
      {TOOLS.map((tool, i) => (
        <IconButton
          key={tool.label}
          icon={tool.icon}
          label={tool.label}
          size="xs"
          disabled={!editor}
          active={active?.[i] ?? false}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => editor && tool.run(editor)}
        />
      ))}
    </div>
  );
}
