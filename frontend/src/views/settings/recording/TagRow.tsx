// One tag of the tag manager: its colour, its name edited in place, how many
// meetings use it, and the merge and delete questions with their failures.
import { useState } from 'react';
import { AlertTriangle, Trash2 } from 'lucide-react';
import { Button, IconButton, InlineEditableLabel } from '../../../components/shared';
import { TagDot } from '../../../components/tags';
import { usePage } from '../../../windows/PageContext';
import { deleteQuestion, meetingCountText, mergeQuestion, renameDecision, type TagUsageRow } from './tags';

type Question = { kind: 'merge'; into: TagUsageRow } | { kind: 'delete' };

const FAILED = {
  rename: "Couldn't rename this tag. Try again.",
  merge: "Couldn't merge these tags. Try again.",
  delete: "Couldn't delete this tag. Try again.",
};

export function TagRow({ tag, tags }: { tag: TagUsageRow; tags: readonly TagUsageRow[] }) {
  const { bridge } = usePage();
  const [question, setQuestion] = useState<Question | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Bumped to put the in-place editor back on the stored name.
  const [editorKey, setEditorKey] = useState(0);
  const resetEditor = () => setEditorKey((k) => k + 1);

  const commit = (text: string) => {
    setError(null);
    const decision = renameDecision(tag, text, tags);
    if (decision.kind === 'none') return;
    if (decision.kind === 'merge') {
      resetEditor();
      setQuestion({ kind: 'merge', into: decision.into });
      return;
    }
    bridge!.database.renameTag(tag.id, decision.name).catch((e: unknown) => {
      console.error('[TagManager] rename failed:', e);
      setError(FAILED.rename);
      resetEditor();
    });
  };

  const run = (work: () => Promise<unknown>, failure: string) => {
    setBusy(true);
    work()
      .catch((e: unknown) => {
        console.error('[TagManager] tag change failed:', e);
        setError(failure);
        setQuestion(null);
      })
      .finally(() => setBusy(false));
  };

  const confirm = () => {
    if (!question) return;
    if (question.kind === 'merge') run(() => bridge!.database.renameTag(tag.id, question.into.name), FAILED.merge);
    else run(() => bridge!.database.deleteTag(tag.id), FAILED.delete);
  };

  return (
    <div className="border-t border-line px-4 py-2.5 first:border-t-0" data-testid="tag-row" data-tag={tag.name}>
      <div className="flex items-center gap-3">
        <TagDot tag={tag} className="size-2.5" />
        <InlineEditableLabel key={editorKey} value={tag.name} editLabel="Rename tag" onCommit={commit} className="min-w-0 flex-1 text-sm text-ink" />
        <span className="shrink-0 text-xs text-ink-3">{meetingCountText(tag.meetingCount)}</span>
        <IconButton
          icon={<Trash2 size={14} aria-hidden />}
          label="Delete tag"
          disabled={busy}
          onClick={() => {
            setError(null);
            setQuestion({ kind: 'delete' });
          }}
        />
      </div>
      {question && (
        <div role="alertdialog" aria-label={question.kind === 'merge' ? 'Merge tags' : 'Delete tag'} className="mt-2 rounded-md bg-sunken p-3">
          <p className="flex gap-2 text-sm text-ink-2">
            {question.kind === 'delete' && <AlertTriangle size={16} aria-hidden className="mt-0.5 shrink-0 text-warn" />}
            {question.kind === 'merge' ? mergeQuestion(tag.name, question.into.name) : deleteQuestion(tag)}
          </p>
          <div className="mt-2.5 flex justify-end gap-2">
            <Button size="sm" disabled={busy} onClick={() => setQuestion(null)}>
              Cancel
            </Button>
            <Button size="sm" kind={question.kind === 'merge' ? 'primary' : 'rec'} disabled={busy} onClick={confirm}>
              {question.kind === 'merge' ? (busy ? 'Merging…' : 'Merge tags') : busy ? 'Deleting…' : 'Delete tag'}
            </Button>
          </div>
        </div>
      )}
      {error && (
        <p role="alert" className="mt-1.5 text-xs text-rec-ink">
          {error}
        </p>
      )}
    </div>
  );
}
