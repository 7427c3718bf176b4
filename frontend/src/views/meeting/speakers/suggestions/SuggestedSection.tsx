// Suggested people, lock proposals and unclaimed lines of the meeting: the
// matcher's questions at the top of the speakers panel.
import { Check, Mic, MonitorSpeaker, Users, X } from 'lucide-react';
import { IconButton, Tooltip } from '../../../../components/shared';
import { useOptionalMeetingDetail } from '../../detail/MeetingDetailContext';
import type { Id } from '../../types';
import { SpeakerAvatar } from '../SpeakerAvatar';
import type { Candidate } from '../state/candidatesStore';
import type { LockProposal } from '../state/lockProposalsStore';
import { useMeetingCandidates, useMeetingLockProposal } from '../state/selectors';
import { useUserSpeakerStore } from '../state/userSpeakerStore';
import { usePanelClock } from '../usePanelClock';
import { useSpeakersBridge } from '../useBridge';
import { lastSpokeText } from '../wording';
import { lockHeadline, suggestionWords } from './wording';

export { UnclaimedLinesAsk, useUnclaimedLines, type UnclaimedQuestion } from './UnclaimedLinesAsk';

/** The element id of a suggestion's row, so the roster can scroll it into view. */
export const suggestionRowId = (meetingId: Id, speakerId: Id) => `suggestion-${meetingId}-${speakerId}`;

export interface SuggestedSectionProps {
  meetingId: Id;
  speakingLive: ReadonlySet<Id>;
  /** The panel's clock in epoch ms; without one the section keeps its own. */
  now?: number;
  /** Renews the section's own clock every 15 s. */
  isLive?: boolean;
  fromFile?: boolean;
}

export function SuggestedSection({ meetingId, speakingLive, now, isLive = false, fromFile = false }: SuggestedSectionProps) {
  const ownClock = usePanelClock(isLive && now === undefined);
  const clock = now ?? ownClock;
  const candidates = useMeetingCandidates(meetingId);
  const proposal = useMeetingLockProposal(meetingId);
  const userId = useUserSpeakerStore((s) => s.userSpeaker?.id ?? null);
  if (candidates.length === 0 && !proposal) return null;
  const count = candidates.length;
  return (
    <section className="border-b border-line px-2 pb-2 pt-1.5" aria-label="Suggested">
      <div className="flex items-center gap-1.5 px-1 pb-1 text-2xs font-semibold uppercase tracking-wide text-ink-3">
        Suggested
        {count > 0 && (
          <span aria-label={`${count} suggested`} className="rounded-full bg-warn/15 px-1.5 text-warn-ink">
            {count}
          </span>
        )}
      </div>
      {proposal && <LockProposalRow proposal={proposal} userId={userId} fromFile={fromFile} />}
      {candidates.map((c) => (
        <SuggestionRow key={c.speakerId} candidate={c} userId={userId} now={clock} speaking={speakingLive.has(c.speakerId)} />
      ))}
    </section>
  );
}

function LockProposalRow({ proposal, userId, fromFile }: { proposal: LockProposal; userId: string | null; fromFile: boolean }) {
  const db = useSpeakersBridge().database;
  const Icon = proposal.kind === 'oneOnOne' ? Users : proposal.kind === 'soloMic' ? Mic : MonitorSpeaker;
  const log = (what: string) => (error: unknown) => console.error(`[SuggestedSection] ${what} failed:`, error);
  return (
    <div className="flex items-center gap-2 rounded-md px-1 py-1 text-sm">
      <Icon size={14} aria-hidden className="shrink-0 text-ink-3" />
      <span className="min-w-0 flex-1 truncate text-ink">{lockHeadline(proposal, userId, fromFile)}</span>
      <Tooltip content="Lock channel">
        <button
          type="button"
          aria-label="Confirm and lock the channel"
          className="rounded bg-accent-soft px-1.5 py-0.5 text-xs text-accent-ink"
          onClick={() => void db.acceptLockProposal(proposal.meetingId).catch(log('accept lock proposal'))}
        >
          Lock channel
        </button>
      </Tooltip>
      <button
        type="button"
        aria-label="Dismiss this suggestion"
        className="rounded px-1.5 py-0.5 text-xs text-ink-3 hover:bg-hover"
        onClick={() => void db.dismissLockProposal(proposal.meetingId).catch(log('dismiss lock proposal'))}
      >
        Skip
      </button>
    </div>
  );
}

function SuggestionRow({ candidate: c, userId, now, speaking }: { candidate: Candidate; userId: string | null; now: number; speaking: boolean }) {
  const db = useSpeakersBridge().database;
  const detail = useOptionalMeetingDetail();
  const words = suggestionWords(c, userId);
  const name = c.speakerLabel?.trim() || 'Unnamed voice';
  const below = c.lastUtteranceText
    ? `“${c.lastUtteranceText}”`
    : c.lastHeardAtMs !== null
      ? `Heard ${lastSpokeText(now - c.lastHeardAtMs)}`
      : null;
  const last = c.sourceSegmentIds.at(-1);
  const scroll = () => {
    if (last) detail?.transcriptScroll.current.scrollToSegment?.(last, { align: 'center', behavior: 'smooth' });
  };
  const log = (what: string) => (error: unknown) => console.error(`[SuggestedSection] ${what} failed:`, error);
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      id={suggestionRowId(c.meetingId, c.speakerId)}
      role={last ? 'button' : undefined}
      tabIndex={last ? 0 : undefined}
      aria-label={last ? `Scroll to ${name}'s utterance (${(below ?? '').toLowerCase()})` : undefined}
      className="flex items-center gap-2 rounded-md px-1 py-1 hover:bg-hover"
      onClick={last ? scroll : undefined}
      onKeyDown={
        last
          ? (e) => {
              if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
              e.preventDefault();
              scroll();
            }
          : undefined
      }
    >
      <SpeakerAvatar speaker={{ id: c.speakerId, label: c.speakerLabel, color: c.speakerColor }} ring={speaking ? 'speaking' : 'none'} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm text-ink">{words.headline}</div>
        {below && <div className={c.lastUtteranceText ? 'truncate text-xs italic text-ink-3' : 'truncate text-xs text-ink-3'}>{below}</div>}
      </div>
      <span onClick={stop} onKeyDown={stop} className="flex shrink-0 gap-0.5">
        <IconButton
          icon={<Check size={14} />}
          label={words.acceptName}
          tooltip={words.acceptTooltip}
          size="xs"
          onClick={() => void db.acceptCandidate(c.meetingId, c.speakerId).catch(log('accept'))}
        />
        <IconButton
          icon={<X size={14} />}
          label={words.dismissName}
          tooltip={words.dismissTooltip}
          size="xs"
          onClick={() => void db.dismissCandidate(c.meetingId, c.speakerId).catch(log('dismiss'))}
        />
      </span>
    </div>
  );
}

/** The speaker the candidate store proposes for a committed line without one (live pane), or null. */
export function useProposedSpeaker(meetingId: Id, segmentId: Id): { speakerId: Id; label: string | null } | null {
  const candidates = useMeetingCandidates(meetingId);
  const found =
    candidates.find((c) => c.kind === 'inferred' && c.sourceSegmentIds.includes(segmentId)) ??
    candidates.find((c) => c.sourceSegmentIds.includes(segmentId));
  return found ? { speakerId: found.speakerId, label: found.speakerLabel } : null;
}
