// The user's vocabulary as chips, each with its misheard spellings. Every
// change saves the whole list; the list the back end answers is the one shown.
import { useEffect, useRef, useState } from 'react';
import { TermChipsInput } from '../../../components/settings';
import { cn } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { AliasEditor } from './AliasEditor';
import {
  aliasBadge,
  aliasesOf,
  editorKey,
  MIN_TERM_CHARS,
  readTerms,
  withAliases,
  withoutTerm,
  withTerm,
  type VocabularyTerm,
} from './vocabulary';

const LOAD_FAILED = "Couldn't load vocabulary.";
const SAVE_FAILED = "Couldn't save. Try again.";

export function VocabularyField({ disabled }: { disabled: boolean }) {
  const { bridge } = usePage();
  const database = bridge!.database;
  const [terms, setTerms] = useState<VocabularyTerm[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [isSaving, setSaving] = useState(false);
  const saving = useRef(false);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState<string | null>(null);

  // Only a list read from the back end may be saved over: saving after a
  // failed read would replace the stored vocabulary with the new word alone.
  const load = () =>
    database
      .listGlobalVocabulary()
      .then((value) => {
        setTerms(readTerms(value));
        setLoaded(true);
      })
      .catch((err: unknown) => {
        console.error('[VocabularyField] failed to load the vocabulary:', err);
        setTerms([]);
        setLoaded(false);
        setError(LOAD_FAILED);
      });

  // Read once when the tab opens; later reads follow a failed save.
  useEffect(() => {
    void load();
  }, []);

  const save = (next: VocabularyTerm[]) => {
    // One save at a time: a change made meanwhile would be computed from a list about to be replaced.
    if (saving.current) return;
    saving.current = true;
    setSaving(true);
    setError(null);
    database
      .setGlobalVocabulary(next)
      .then((stored) => setTerms(readTerms(stored)))
      .catch((err: unknown) => {
        console.error('[VocabularyField] failed to save the vocabulary:', err);
        setError(SAVE_FAILED);
        return load();
      })
      .finally(() => {
        saving.current = false;
        setSaving(false);
      });
  };

  const openTerm = terms.find((t) => editorKey(t.text) === open) ?? null;
  const badges = Object.fromEntries(
    terms.flatMap((t) => {
      const badge = aliasBadge(t);
      return badge ? [[t.text, <span className="text-ink-3 tabular-nums">{badge}</span>]] : [];
    }),
  );

  return (
    <div data-testid="vocabulary-field" aria-disabled={disabled || undefined} className={cn(disabled && 'pointer-events-none opacity-50')}>
      <TermChipsInput
        terms={terms.map((t) => t.text)}
        minLength={MIN_TERM_CHARS}
        loaded={loaded}
        saving={isSaving}
        disabled={disabled || !loaded}
        badges={badges}
        activeTerm={openTerm?.text ?? null}
        aria-label="Vocabulary"
        testId="vocabulary-chips"
        onAdd={(text) => save(withTerm(terms, text))}
        onRemove={(text) => {
          if (open === editorKey(text)) setOpen(null);
          save(withoutTerm(terms, text));
        }}
        onChipClick={(text) => setOpen((current) => (current === editorKey(text) ? null : editorKey(text)))}
      />
      {openTerm && (
        <AliasEditor
          key={editorKey(openTerm.text)}
          term={openTerm.text}
          aliases={aliasesOf(openTerm)}
          disabled={disabled}
          busy={isSaving}
          onChange={(aliases) => save(withAliases(terms, openTerm.text, aliases))}
          onClose={() => setOpen(null)}
        />
      )}
      {error && (
        <p role="alert" className="mt-2 text-xs text-rec-ink">
          {error}
        </p>
      )}
      <p className="mt-2 text-xs text-ink-3">
        Adding or removing words takes effect immediately. Boosting currently only affects English speech. Click a word to add spellings it
        keeps coming out as.
      </p>
    </div>
  );
}
