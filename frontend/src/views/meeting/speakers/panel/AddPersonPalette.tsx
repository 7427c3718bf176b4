// "Add to this meeting": pick someone for a channel, or type a name to create them.
import { Fragment, useMemo, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import type { Channel } from '../channels';
import { speakerQueries, type KnownSpeaker } from '../queries';
import { useMeetingCandidates } from '../state/selectors';
import { useSpeakersBridge } from '../useBridge';
import { ActionRow, EmptyState, GroupLabel, PaletteHeaderBlock, PaletteSearch, PaletteShell, PersonRow } from '../palette/widgets';
import { addPersonList, type AddEntry } from './addPersonList';
import type { MeetingSpeakerActions } from './useMeetingSpeakerActions';

export interface AddPersonPaletteProps {
  meetingId: string;
  channel: Channel;
  all: readonly KnownSpeaker[];
  rosterIds: ReadonlySet<string>;
  actions: MeetingSpeakerActions;
  onClose(): void;
}

export function AddPersonPalette({ meetingId, channel, all, rosterIds, actions, onClose }: AddPersonPaletteProps) {
  const bridge = useSpeakersBridge();
  const closeness = useQuery({ ...speakerQueries(bridge).closeness(meetingId), refetchOnMount: 'always' }).data;
  const candidates = useMeetingCandidates(meetingId);
  const suggested = useMemo(
    () => new Map(candidates.filter((c) => c.kind === 'maybe').map((c) => [c.speakerId, c.bestDistance])),
    [candidates],
  );
  const [query, setQuery] = useState('');
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const list = addPersonList({ all, rosterIds, suggested, closeness: closeness ?? new Map(), query });
  const found = list.entries.findIndex((e) => e.key === selectedKey);
  const selected = found >= 0 ? found : 0;

  const pick = (entry: AddEntry | undefined) => {
    if (!entry) return;
    if (entry.type === 'create') actions.addNew(entry.name, channel);
    else if (entry.suggested)
      bridge.database.acceptCandidate(meetingId, entry.speaker.id).catch((error: unknown) => console.error('[AddPersonPalette] accept failed:', error));
    else actions.addExisting(entry.speaker.id, channel);
    onClose();
  };

  return (
    <PaletteShell label="Add to this meeting" onClose={onClose}>
      <PaletteHeaderBlock title="Add to this meeting" hint="Pick someone, or type a name to create them." />
      <PaletteSearch
        value={query}
        placeholder="Search or create person…"
        matchCount={list.matchCount}
        onChange={(v) => {
          setQuery(v);
          setSelectedKey(null);
          if (listRef.current) listRef.current.scrollTop = 0;
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            const next = Math.max(0, Math.min(list.entries.length - 1, selected + (e.key === 'ArrowDown' ? 1 : -1)));
            setSelectedKey(list.entries[next]?.key ?? null);
          } else if (e.key === 'Enter') {
            e.preventDefault();
            pick(list.entries[selected]);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <div ref={listRef} role="listbox" aria-label="People" className="min-h-0 flex-1 overflow-y-auto py-1">
        {list.entries.length === 0 && <EmptyState title="No one to add yet" hint="Type a name to create someone." />}
        {list.entries.map((entry, i) => {
          const common = { selected: i === selected, onPick: () => pick(entry), onHover: () => setSelectedKey(entry.key) };
          const previous = list.entries[i - 1];
          const heading =
            list.grouped && entry.type === 'person' && (i === 0 || (previous?.type === 'person' && previous.suggested !== entry.suggested))
              ? entry.suggested
                ? 'Suggestions'
                : 'Everyone else'
              : null;
          return (
            <Fragment key={entry.key}>
              {heading && <GroupLabel>{heading}</GroupLabel>}
              {entry.type === 'person' ? (
                <PersonRow speaker={entry.speaker} confidence={entry.confidence} {...common} />
              ) : (
                <ActionRow icon={<Plus size={14} />} tone="accent" label={`Create “${entry.name}”`} {...common} />
              )}
            </Fragment>
          );
        })}
      </div>
    </PaletteShell>
  );
}
