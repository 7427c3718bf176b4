// One kind of prompt as a list to choose from: the built-in prompt (read-only,
// duplicable) and the user's own, each editable in place, with new ones added
// under unique names.
//   <PromptList kind="summary" title="Default prompt" hint="…" settings={s} selectedId={id} onSelect={…} fetchDefault={…} />
import { useEffect, useState } from 'react';
import { ChevronRight, Copy, Lock, Plus, Trash2 } from 'lucide-react';
import { AutosaveText, SettingsSection } from '../../../components/settings';
import { IconButton, cn } from '../../../components/shared';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { bodyPreview, isMissingPromptError, newPromptName, promptLabels, promptTitle, readPrompts, type Prompt, type PromptKind, type PromptSource } from './prompts';

export interface PromptListProps {
  kind: PromptKind;
  title: string;
  hint: string;
  settings: Settings;
  /** The chosen prompt; null is the built-in one. */
  selectedId: string | null;
  onSelect(id: string | null): void;
  /** The built-in prompt's body. */
  fetchDefault(): Promise<unknown>;
}

const updateFailed = toastFailure("Couldn't update prompt");

export function PromptList({ kind, title, hint, settings, selectedId, onSelect, fetchDefault }: PromptListProps) {
  const { bridge } = usePage();
  const prompts = readPrompts(settings, kind);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [builtInBody, setBuiltInBody] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    fetchDefault().then(
      (body) => alive && setBuiltInBody(typeof body === 'string' ? body : ''),
      (error: unknown) => console.error('[BuiltInPromptRow] failed to fetch default:', error),
    );
    return () => {
      alive = false;
    };
    // Fetched once when the list opens.
  }, []);

  const add = (source: PromptSource, body: string) => {
    if (!bridge) return;
    const prompt = { id: crypto.randomUUID(), name: newPromptName(source, prompts), body, kind };
    bridge.settings
      .addPrompt(prompt)
      .then(() => {
        setExpanded(prompt.id);
        onSelect(prompt.id);
      })
      .catch(toastFailure("Couldn't add prompt"));
  };
  const remove = (id: string) => {
    if (expanded === id) setExpanded(null);
    bridge?.settings.deletePrompt(id).catch(toastFailure("Couldn't remove prompt"));
  };
  const change = (id: string, partial: { name?: string; body?: string }) => {
    bridge?.settings.updatePrompt(id, partial).catch((error: unknown) => {
      if (isMissingPromptError(error)) console.warn('[PromptList] prompt gone before its update:', error);
      else updateFailed(error);
    });
  };

  const group = `prompt-${kind}`;
  return (
    <SettingsSection title={title} hint={hint} testId={`prompt-list-${kind}`}>
      <BuiltInPromptRow
        group={group}
        chosen={selectedId === null}
        onChoose={() => onSelect(null)}
        body={builtInBody}
        onDuplicate={() => builtInBody !== null && add({ from: 'builtIn' }, builtInBody)}
      />
      {prompts.map((p) => (
        <PromptRow
          key={p.id}
          prompt={p}
          group={group}
          chosen={selectedId === p.id}
          open={expanded === p.id}
          onToggle={() => setExpanded(expanded === p.id ? null : p.id)}
          onChoose={() => onSelect(p.id)}
          onDuplicate={() => add({ from: 'duplicate', name: p.name }, p.body)}
          onRemove={() => remove(p.id)}
          onChange={(partial) => change(p.id, partial)}
        />
      ))}
      <div className="border-t border-line px-4 py-2.5">
        <button type="button" className="inline-flex items-center gap-2 text-sm text-ink-2 hover:text-ink" onClick={() => add({ from: 'new' }, '')}>
          <Plus size={14} aria-hidden />
          New prompt
        </button>
      </div>
    </SettingsSection>
  );
}

const ROW = 'border-t border-line first:border-t-0';

function BuiltInPromptRow({
  group,
  chosen,
  onChoose,
  body,
  onDuplicate,
}: {
  group: string;
  chosen: boolean;
  onChoose(): void;
  body: string | null;
  onDuplicate(): void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div className={ROW} data-testid="prompt-row-builtin">
      <div className="flex items-center gap-3 px-4 py-2.5">
        <input type="radio" name={group} checked={chosen} onChange={onChoose} aria-label="Use Default" />
        <button type="button" aria-expanded={open} className="flex min-w-0 flex-1 items-center gap-2 text-left text-sm text-ink" onClick={() => setOpen(!open)}>
          <ChevronRight size={14} aria-hidden className={cn('text-ink-3 transition-transform', open && 'rotate-90')} />
          Default
          <Lock size={12} aria-hidden className="text-ink-3" />
        </button>
        <IconButton icon={<Copy size={13} />} label="Duplicate Default" disabled={body === null} onClick={onDuplicate} />
        <IconButton icon={<Trash2 size={13} />} label="Default cannot be deleted" disabled />
      </div>
      {open && (
        <pre className="selectable-text mx-4 mb-3 max-h-64 overflow-auto whitespace-pre-wrap rounded-md bg-sunken p-3 font-sans text-xs text-ink-2">
          {body ?? ''}
        </pre>
      )}
    </div>
  );
}

interface PromptRowProps {
  prompt: Prompt;
  group: string;
  chosen: boolean;
  open: boolean;
  onToggle(): void;
  onChoose(): void;
  onDuplicate(): void;
  onRemove(): void;
  onChange(partial: { name?: string; body?: string }): void;
}

function PromptRow({ prompt, group, chosen, open, onToggle, onChoose, onDuplicate, onRemove, onChange }: PromptRowProps) {
  const labels = promptLabels(prompt);
  return (
    <div className={ROW} data-testid="prompt-row" data-prompt-id={prompt.id}>
      <div className="flex items-center gap-3 px-4 py-2.5">
        <input type="radio" name={group} checked={chosen} onChange={onChoose} aria-label={labels.use} />
        <button type="button" aria-expanded={open} className="flex min-w-0 flex-1 items-center gap-2 text-left" onClick={onToggle}>
          <ChevronRight size={14} aria-hidden className={cn('shrink-0 text-ink-3 transition-transform', open && 'rotate-90')} />
          <span className="shrink-0 text-sm text-ink">{promptTitle(prompt)}</span>
          {!open && prompt.body.trim() && <span className="min-w-0 truncate text-xs text-ink-3">{bodyPreview(prompt.body)}</span>}
        </button>
        <IconButton icon={<Copy size={13} />} label={labels.duplicate} onClick={onDuplicate} />
        <IconButton icon={<Trash2 size={13} />} label={labels.remove} onClick={onRemove} />
      </div>
      {open && (
        <div className="space-y-3 px-4 pb-4">
          <label className="block">
            <span className="mb-1 block text-xs font-medium text-ink">Name</span>
            <AutosaveText value={prompt.name} commit={(name) => onChange({ name: name ?? '' })} aria-label="Prompt name" />
          </label>
          <label className="block">
            <span className="mb-1 block text-xs font-medium text-ink">Prompt</span>
            <AutosaveText value={prompt.body} commit={(body) => onChange({ body: body ?? '' })} multiline rows={8} aria-label="Prompt" />
          </label>
        </div>
      )}
    </div>
  );
}
