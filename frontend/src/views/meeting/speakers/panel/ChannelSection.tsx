// One audio channel of the speakers panel: its header with lock and add, the
// channel's unclaimed-lines question, and its people.
import { useState } from 'react';
import { AlertTriangle, Lock, LockOpen, Plus } from 'lucide-react';
import { IconButton, Tooltip } from '../../../../components/shared';
import { SpeakerAvatar } from '../SpeakerAvatar';
import { ChannelIcon, type Channel } from '../channels';
import { UnclaimedLinesAsk, type UnclaimedQuestion } from '../suggestions/UnclaimedLinesAsk';
import { orderChannel, peopleWord, statsLine, voiceMarkOf, lockWarning, type Phase, type PersonStats, type RosterPerson, type VoicePrintFacts } from './roster';
import { SpeakerRow } from './SpeakerRow';

// Made once and shared: the section redraws as live lines arrive.
const LOCKED_ICON = <Lock size={12} />;
const UNLOCKED_ICON = <LockOpen size={12} />;
const ADD_ICON = <Plus size={12} />;

export interface ChannelSectionProps {
  meetingId: string;
  channel: Channel;
  label: string;
  fromFile: boolean;
  people: readonly RosterPerson[];
  stats: ReadonlyMap<string, PersonStats>;
  phase: Phase;
  userId: string | null;
  locked: boolean;
  lockedByHint: boolean;
  question: UnclaimedQuestion | null;
  voice: VoicePrintFacts;
  speaking: ReadonlySet<string>;
  /** People named by any suggestion, and by an `inferred` one. */
  suggestedIds: ReadonlySet<string>;
  inferredIds: ReadonlySet<string>;
  onToggleLocked(channel: Channel): void;
  onAdd(channel: Channel): void;
  onSelectSpeaker(id: string): void;
  onRemove(id: string): void;
}

export function lockTooltip(locked: boolean, byHint: boolean, empty: boolean): string {
  if (locked) return byHint ? 'Locked to match your other computer. Click to unlock.' : 'Unlock channel';
  return empty ? 'Add someone first' : 'Lock channel';
}

export function ChannelSection(p: ChannelSectionProps) {
  const [expanded, setExpanded] = useState(false);
  const spoke = (id: string) => (p.stats.get(id)?.contributionMs ?? 0) > 0;
  const { visible, overflow } = orderChannel(p.people, spoke, p.userId);
  const count = p.people.length;
  const needsPrints = p.locked && count >= 2;
  const warning = lockWarning(p.people, p.locked, p.voice.withPrint, p.question !== null);
  const lower = p.label.toLowerCase();
  const row = (person: RosterPerson) => (
    <SpeakerRow
      key={person.id}
      meetingId={p.meetingId}
      person={person}
      statsLine={statsLine(p.stats.get(person.id)!, p.phase)}
      isUser={person.id === p.userId}
      spoke={spoke(person.id)}
      ring={p.speaking.has(person.id) ? 'speaking' : p.suggestedIds.has(person.id) ? 'pending' : 'none'}
      hasPendingSuggestion={p.inferredIds.has(person.id)}
      mark={voiceMarkOf(person.id, p.voice, needsPrints)}
      protectedFromRemoval={person.id === p.userId && p.phase !== 'ended'}
      onSelectSpeaker={p.onSelectSpeaker}
      onRemove={p.onRemove}
    />
  );
  return (
    <section aria-label={p.label} className="px-1 py-1">
      <div className="flex items-center gap-1.5 px-2 py-1 text-xs text-ink-3">
        <ChannelIcon source={p.channel} fromFile={p.fromFile} />
        <span className="font-medium text-ink-2">{p.label}</span>
        {count > 0 && <span aria-label={`${count} on this channel`}>{count}</span>}
        <span className="ml-auto flex items-center gap-0.5">
          <IconButton
            icon={p.locked ? LOCKED_ICON : UNLOCKED_ICON}
            label={`${p.locked ? 'Unlock' : 'Lock'} ${p.label}`}
            tooltip={lockTooltip(p.locked, p.lockedByHint, count === 0)}
            active={p.locked}
            size="xs"
            disabled={!p.locked && count === 0}
            onClick={() => p.onToggleLocked(p.channel)}
          />
          {warning && (
            <Tooltip content={warning} multiline>
              <span role="img" aria-label="Some participants have no voice print" className="text-warn">
                <AlertTriangle size={12} aria-hidden />
              </span>
            </Tooltip>
          )}
          <IconButton icon={ADD_ICON} label={`Add someone to ${lower}`} size="xs" onClick={() => p.onAdd(p.channel)} />
        </span>
      </div>
      {p.question && (
        <UnclaimedLinesAsk meetingId={p.meetingId} question={p.question} name={p.people.find((x) => x.id === p.question!.speakerId)?.label ?? null} />
      )}
      {count === 0 && (
        <button type="button" className="w-full rounded-md px-2 py-1 text-left text-sm text-ink-3 hover:bg-hover" onClick={() => p.onAdd(p.channel)}>
          Add someone…
        </button>
      )}
      {visible.map(row)}
      {overflow.length > 0 && (
        <button
          type="button"
          aria-label={`${expanded ? 'Hide' : 'Show'} ${peopleWord(overflow.length)}`}
          aria-expanded={expanded}
          className="flex items-center gap-2 rounded-md px-2 py-1 text-xs text-ink-3 hover:bg-hover"
          onClick={() => setExpanded((v) => !v)}
        >
          <span className="inline-flex">
            {overflow.slice(0, 4).map((s, i) => (
              <span key={s.id} style={{ marginLeft: i === 0 ? 0 : -6 }}>
                <SpeakerAvatar speaker={s} size={18} />
              </span>
            ))}
          </span>
          +{peopleWord(overflow.length)}
        </button>
      )}
      {expanded && overflow.map(row)}
    </section>
  );
}
