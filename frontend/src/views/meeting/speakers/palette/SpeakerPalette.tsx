// The speaker palette: who said a line, ranked by voice, with assign, create,
// rename and unassign, and a confirmation before undoing the user's word.
// A transcript draws it for its targeted line through SpeakerPaletteHost:
//   <SpeakerPaletteHost palette={useSpeakerPalette(meetingId)} />
import { Fragment, useMemo, useRef, useState, type ReactNode } from 'react';
import { Pencil, Plus } from 'lucide-react';
import { useUserSpeakerStore } from '../state/userSpeakerStore';
import { VoicePrintMark } from '../VoicePrintMark';
import { runnerUpOf } from './attribution';
import { confirmationText } from './confirmation';
import { ConfirmView } from './ConfirmView';
import { paletteList, type PaletteEntry, type PaletteSpeaker } from './listing';
import { PaletteHeader, type HeaderLine } from './PaletteHeader';
import { usePaletteSession } from './usePaletteSession';
import { ActionRow, Divider, EmptyState, GroupLabel, PaletteSearch, PaletteShell, PersonRow } from './widgets';

export interface PaletteLine extends HeaderLine {
  id: string;
  startTime: number;
  endTime: number;
}

export interface PaletteAttribution {
  /** Speakers with a voice print; given, the rows carry voice-print marks. */
  voiceRefSpeakerIds?: readonly string[];
  learnedVoiceRefSpeakerIds?: readonly string[];
  rank?: (segmentId: string) => Promise<unknown>;
  preview?: (segmentId: string, speakerId: string) => Promise<unknown>;
}

export interface SpeakerPaletteProps {
  speakers: readonly PaletteSpeaker[];
  line: PaletteLine;
  meetingSpeakerIds: readonly string[];
  currentSpeakerId: string | null;
  attribution?: PaletteAttribution;
  header?: ReactNode;
  placeholder?: string;
  fromFile?: boolean;
  onAssign(speakerId: string): void;
  onCreate(name: string): void;
  onRename(speakerId: string, name: string): void;
  onUnassign?: () => void;
  onClose(): void;
}

const BANNER = {
  'no-references': 'No voices learned yet to compare against.',
  'no-voice': 'This line has no voice to match.',
} as const;

export function SpeakerPalette(props: SpeakerPaletteProps) {
  const { speakers, line, currentSpeakerId, attribution, onClose } = props;
  const userId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  const [query, setQuery] = useState('');
  const [selectedKey, setSelectedKey] = useState<string | null>(currentSpeakerId);
  const search = useRef<HTMLInputElement | null>(null);
  const listRef = useRef<HTMLDivElement | null>(null);
  const session = usePaletteSession({
    line,
    currentSpeakerId,
    rank: attribution?.rank,
    preview: attribution?.preview,
    onAssign: props.onAssign,
    onCreate: props.onCreate,
    onClose,
  });
  const meetingIds = useMemo(() => new Set(props.meetingSpeakerIds), [props.meetingSpeakerIds]);
  const voicePrints = useMemo(
    () =>
      attribution?.voiceRefSpeakerIds
        ? { withPrint: new Set(attribution.voiceRefSpeakerIds), learned: new Set(attribution.learnedVoiceRefSpeakerIds ?? []) }
        : null,
    [attribution?.voiceRefSpeakerIds, attribution?.learnedVoiceRefSpeakerIds],
  );
  const list = paletteList({
    speakers,
    meetingIds,
    currentId: currentSpeakerId,
    query,
    ranking: session.ranking,
    runnerUpId: runnerUpOf(line.runnerUp)?.speakerId ?? null,
    userId,
    lineSeconds: line.endTime - line.startTime,
    voicePrints,
  });
  const found = list.entries.findIndex((e) => e.key === selectedKey);
  const selected = found >= 0 ? found : 0;
  const current = speakers.find((s) => s.id === currentSpeakerId) ?? null;
  const currentLabel = current?.label?.trim() || 'Unnamed voice';

  const pick = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    if (entry.type === 'speaker') void session.pickSpeaker(entry.speaker.id);
    else if (entry.type === 'create') session.pickCreate(entry.name);
    else if (currentSpeakerId) {
      props.onRename(currentSpeakerId, entry.name);
      onClose();
    }
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (session.confirm) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = Math.max(0, Math.min(list.entries.length - 1, selected + (e.key === 'ArrowDown' ? 1 : -1)));
      setSelectedKey(list.entries[next]?.key ?? null);
    } else if (e.key === 'Enter') {
      if (document.activeElement instanceof HTMLButtonElement) return;
      e.preventDefault();
      pick(list.entries[selected]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      onClose();
    }
  };

  const target = session.confirm;
  const banner =
    !current && query.trim() === '' && ['new-voice', 'no-references', 'no-voice'].includes(session.verdict) ? session.verdict : null;
  let previousGroup: string | null = null;

  return (
    <PaletteShell label="Who said this?" onClose={onClose}>
      <div className="flex min-h-0 flex-col" onKeyDown={onKeyDown}>
        {props.header ?? (
          <PaletteHeader
            line={line}
            current={current}
            speakers={speakers}
            fromFile={props.fromFile}
            onUnassign={
              props.onUnassign
                ? () => {
                    props.onUnassign!();
                    onClose();
                  }
                : undefined
            }
          />
        )}
        {target ? (
          <ConfirmView
            text={confirmationText(target.guard, {
              target:
                target.pick.kind === 'create'
                  ? target.pick.name
                  : (speakers.find((s) => s.id === (target.pick as { speakerId: string }).speakerId)?.label ?? null),
              targetIsUser: target.pick.kind === 'assign' && target.pick.speakerId === userId,
              current: current?.label ?? null,
              currentIsUser: currentSpeakerId !== null && currentSpeakerId === userId,
            })}
            onAccept={session.accept}
            onCancel={session.cancelConfirm}
          />
        ) : (
          <>
            <PaletteSearch
              ref={search}
              value={query}
              placeholder={props.placeholder ?? 'Search or create person...'}
              matchCount={list.matchCount}
              onChange={(v) => {
                setQuery(v);
                setSelectedKey(null);
                if (listRef.current) listRef.current.scrollTop = 0;
              }}
              onKeyDown={() => {}}
            />
            {banner === 'new-voice' && (
              <button
                type="button"
                className="mx-4 mt-2 rounded-md bg-accent-soft px-3 py-2 text-left text-xs text-accent-ink"
                onClick={() => search.current?.focus()}
              >
                <div className="font-medium">Sounds like a new voice</div>
                <div>Type a name above to add them.</div>
              </button>
            )}
            {(banner === 'no-references' || banner === 'no-voice') && (
              <div className="mx-4 mt-2 rounded-md bg-sunken px-3 py-2 text-xs text-ink-2">{BANNER[banner]}</div>
            )}
            <div ref={listRef} role="listbox" aria-label="People" className="min-h-0 flex-1 overflow-y-auto py-1">
              {list.empty && <EmptyState {...list.empty} />}
              {list.createOnlyNote && <div className="px-4 py-2 text-xs text-ink-3">{list.createOnlyNote}</div>}
              {list.entries.map((entry, i) => {
                let heading: ReactNode = null;
                if (entry.type === 'speaker' && list.showSections && entry.group !== previousGroup) {
                  const text =
                    entry.group === 'suggestions' ? 'Suggestions' : entry.group === 'meeting' ? list.meetingHeading : 'From other meetings';
                  heading = (
                    <>
                      {previousGroup === 'suggestions' && <Divider />}
                      <GroupLabel>{text}</GroupLabel>
                    </>
                  );
                }
                const firstAction = entry.type !== 'speaker' && (i === 0 || list.entries[i - 1]!.type === 'speaker');
                if (entry.type === 'speaker') previousGroup = entry.group;
                const common = { selected: i === selected, onPick: () => pick(entry), onHover: () => setSelectedKey(entry.key) };
                return (
                  <Fragment key={entry.key}>
                    {heading}
                    {firstAction && i > 0 && <Divider />}
                    {entry.type === 'speaker' ? (
                      <PersonRow
                        speaker={entry.speaker}
                        current={entry.isCurrent}
                        confidence={entry.confidence}
                        tags={entry.tags}
                        after={entry.voiceMark && <VoicePrintMark kind={entry.voiceMark.mark} seed={entry.voiceMark.mark === 'muted' ? entry.voiceMark.seed : undefined} />}
                        {...common}
                      />
                    ) : entry.type === 'create' ? (
                      <ActionRow icon={<Plus size={14} />} tone="accent" label={`Create “${entry.name}”`} {...common} />
                    ) : (
                      <ActionRow icon={<Pencil size={14} />} label={`Rename “${currentLabel}” to “${entry.name}”`} {...common} />
                    )}
                  </Fragment>
                );
              })}
            </div>
          </>
        )}
      </div>
    </PaletteShell>
  );
}

