// The open group above the list: its name (renamed in place), size, delete,
// and the boosted words its members' meetings recognise.
import { useEffect, useState } from 'react';
import { Trash2 } from 'lucide-react';
import { Button, IconButton, InlineEditableLabel } from '../../components/shared';
import { TermChipsInput } from '../../components/settings';
import { errorText } from '../../bridge/pending';
import { useSpeakersBridge } from '../meeting/speakers/useBridge';
import { GroupDot } from './GroupFilter';
import { countText } from './peopleList';
import type { SpeakerGroup } from './types';

export function SpeakerGroupBand({ group, onDeleted }: { group: SpeakerGroup; onDeleted(): void }) {
  const bridge = useSpeakersBridge();
  const [renameError, setRenameError] = useState<string | null>(null);
  // A new key puts the stored name back into the label after a failed rename.
  const [labelKey, setLabelKey] = useState(0);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const rename = (name: string) => {
    setRenameError(null);
    bridge.database.renameSpeakerGroup(group.id, name).catch((error: unknown) => {
      console.error('[SpeakerGroupBand] renaming the group failed:', error);
      setRenameError(errorText(error));
      setLabelKey((k) => k + 1);
    });
  };
  const remove = () => {
    setDeleting(true);
    bridge.database.deleteSpeakerGroup(group.id).then(onDeleted, (error: unknown) => {
      console.error('[SpeakerGroupBand] deleting the group failed:', error);
      setDeleting(false);
    });
  };

  return (
    <section aria-label="Group" className="mb-4 rounded-md border border-line p-3">
      <div className="flex items-center gap-2">
        <GroupDot hue={group.hue} />
        <InlineEditableLabel key={labelKey} value={group.name} editLabel="Rename group" onCommit={rename} className="text-sm font-medium text-ink" />
        <span className="text-xs text-ink-3">{countText(group.memberCount, 'member')}</span>
        <span className="flex-1" />
        <IconButton icon={<Trash2 size={14} />} label="Delete group" onClick={() => setConfirming(true)} disabled={confirming} />
      </div>
      {renameError && <p className="mt-1 text-xs text-rec-ink">{renameError}</p>}
      {confirming && (
        <div role="alert" className="mt-2 flex flex-wrap items-center gap-2 rounded-md bg-sunken p-2 text-sm text-ink-2">
          <span className="flex-1">{`Deleting ${group.name} removes the group and its boosted words. The people in it are not affected.`}</span>
          <Button size="sm" disabled={deleting} onClick={() => setConfirming(false)}>
            Cancel
          </Button>
          <Button size="sm" kind="danger" disabled={deleting} onClick={remove}>
            {deleting ? 'Deleting…' : 'Delete group'}
          </Button>
        </div>
      )}
      <GroupVocabTerms groupId={group.id} />
    </section>
  );
}

const LOAD_FAILED = "Couldn't load this group's words.";
const SAVE_FAILED = "Couldn't save. Try again.";
const textsOf = (v: unknown) => (Array.isArray(v) ? v.filter((t): t is string => typeof t === 'string') : []);

export function GroupVocabTerms({ groupId }: { groupId: string }) {
  const bridge = useSpeakersBridge();
  const [terms, setTerms] = useState<string[] | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setTerms(null);
    setError(null);
    bridge.database.listGroupVocabTerms(groupId).then(
      (list) => live && setTerms(textsOf(list)),
      (e: unknown) => {
        console.error('[GroupVocabTerms] loading the words failed:', e);
        if (live) setError(LOAD_FAILED);
      },
    );
    return () => {
      live = false;
    };
  }, [bridge, groupId]);

  const save = (next: string[]) => {
    setSaving(true);
    setError(null);
    bridge.database.setGroupVocabTerms(groupId, next).then(
      (stored) => {
        setTerms(textsOf(stored));
        setSaving(false);
      },
      (e: unknown) => {
        console.error('[GroupVocabTerms] saving the words failed:', e);
        setError(SAVE_FAILED);
        setSaving(false);
      },
    );
  };
  const list = terms ?? [];
  return (
    <div className="mt-3">
      <div className="text-xs font-medium text-ink-2">Boosted words</div>
      <p className="mb-1.5 text-xs text-ink-3">
        Recognised in any meeting where someone from this group is a participant: company names, product names, shared jargon.
      </p>
      <TermChipsInput
        terms={list}
        minLength={3}
        loaded={terms !== null}
        saving={saving}
        emptyPlaceholder="Add a word and press enter…"
        aria-label="Boosted words"
        onAdd={(t) => save([...list, t])}
        onRemove={(t) => save(list.filter((x) => x !== t))}
      />
      {error && <p className="mt-1 text-xs text-rec-ink">{error}</p>}
    </div>
  );
}
