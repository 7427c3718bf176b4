// The actions tab: suggested, open and done action points of the meeting. It
// stays mounted while hidden, so its list and wait line stay current.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ChevronDown, CornerDownLeft } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import { ErrorState } from '../../../components/shared/ErrorState';
import { cn } from '../../../components/shared/cn';
import { queryKeys } from '../../../query/keys';
import { useSettingsStore } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { useWaitReason } from '../summary/useWaitReason';
import type { Id, RosterSpeaker } from '../types';
import { ActionRow } from './ActionRow';
import { AssignPalette, type AssignTarget } from './AssignPalette';
import { PlainTextArea } from './PlainTextArea';
import { SuggestionTray } from './SuggestionTray';
import { useActionPoints, type ActionPoint } from './useActionPoints';

const WAIT_TEXT = {
  onCall: 'will be added when your call ends.',
  meetingSoon: 'are waiting for your scheduled meeting.',
  afterCall: 'will be added in a moment.',
} as const;

/** The wait line's sentence, or null when neither generation setting is on. */
export function waitLine(reason: keyof typeof WAIT_TEXT | null, chapters: boolean, actionPoints: boolean): string | null {
  if (!reason || (!chapters && !actionPoints)) return null;
  const subject = chapters && actionPoints ? 'Chapters and action points' : chapters ? 'Chapters' : 'Action points';
  return `${subject} ${WAIT_TEXT[reason]}`;
}

const asSpeakers = (value: unknown): RosterSpeaker[] => (Array.isArray(value) ? (value as RosterSpeaker[]) : []);

export function ActionsTab({ meetingId, active = true }: { meetingId: Id; /** The tab is the one shown (participants are read again each time). */ active?: boolean }) {
  const { bridge } = usePage();
  const points = useActionPoints(meetingId);
  const reason = useWaitReason(meetingId);
  const generateChapters = useSettingsStore((s) => s.settings?.generateChapters === true);
  const generateActionPoints = useSettingsStore((s) => s.settings?.generateActionPoints === true);
  const [participants, setParticipants] = useState<RosterSpeaker[]>([]);
  const [target, setTarget] = useState<AssignTarget | null>(null);
  const [doneCollapsed, setDoneCollapsed] = useState(false);
  const [draft, setDraft] = useState('');
  const composer = useRef<HTMLTextAreaElement | null>(null);

  useEffect(() => {
    if (!active || !bridge) return;
    let alive = true;
    bridge.database.listMeetingParticipants(meetingId).then(
      (list) => alive && setParticipants(asSpeakers(list)),
      (error: unknown) => {
        console.error('[ActionPointsTab] participant load failed', error);
        if (alive) setParticipants([]);
      },
    );
    return () => {
      alive = false;
    };
  }, [bridge, meetingId, active]);

  const speakersQuery = useQuery({
    queryKey: queryKeys.speakersList(''),
    queryFn: () => bridge!.database.listSpeakers(null),
    enabled: target !== null && bridge !== null,
  });
  const byId = useMemo(() => new Map(participants.map((p) => [p.id, p])), [participants]);
  const participantIds = useMemo(() => new Set(byId.keys()), [byId]);
  const personOf = (p: ActionPoint) => (p.assigneeSpeakerId ? (byId.get(p.assigneeSpeakerId) ?? null) : null);

  const add = () => {
    const text = draft.trim();
    if (!text) return;
    points.create(text, null);
    setDraft('');
    requestAnimationFrame(() => composer.current?.focus());
  };

  if (points.error) return <ErrorState error={points.error} title="Couldn't load the action points" />;
  const wait = waitLine(reason, generateChapters, generateActionPoints);
  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col gap-3 px-6 py-5">
      {wait && <p className="text-xs text-ink-3">{wait}</p>}
      <SuggestionTray
        suggestions={points.suggested}
        generating={points.generating}
        personOf={personOf}
        ops={points}
        onAssign={(point) => setTarget({ kind: 'suggestion', point })}
      />
      <div className="flex items-start gap-2 rounded-md border border-line px-2.5 py-1.5 focus-within:border-line-strong">
        <PlainTextArea
          ref={composer}
          value={draft}
          placeholder="Add an action…"
          aria-label="Add an action…"
          onChange={(e) => setDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.shiftKey) {
              e.preventDefault();
              add();
            }
          }}
        />
        {draft !== '' && (
          <span className="inline-flex shrink-0 items-center gap-0.5 pt-0.5 text-2xs text-ink-4">
            <CornerDownLeft size={10} aria-hidden /> add
          </span>
        )}
      </div>
      <div>
        {points.open.map((p) => (
          <ActionRow key={p.id} point={p} person={personOf(p)} ops={points} onAssign={() => setTarget({ kind: 'item', point: p })} />
        ))}
      </div>
      {points.done.length > 0 && (
        <section>
          <button
            type="button"
            aria-expanded={!doneCollapsed}
            className="flex items-center gap-1.5 px-2 py-1 text-xs font-medium text-ink-3 hover:text-ink"
            onClick={() => setDoneCollapsed((c) => !c)}
          >
            <ChevronDown size={12} aria-hidden className={cn('transition-transform', doneCollapsed && '-rotate-90')} />
            Done <span className="tabular-nums">{points.done.length}</span>
          </button>
          {!doneCollapsed &&
            points.done.map((p) => (
              <ActionRow key={p.id} point={p} person={personOf(p)} ops={points} onAssign={() => setTarget({ kind: 'item', point: p })} />
            ))}
        </section>
      )}
      {target && (
        <AssignPalette
          target={target}
          speakers={asSpeakers(speakersQuery.data)}
          participantIds={participantIds}
          onClose={() => setTarget(null)}
          onPick={(speakerId) => {
            if (target.kind === 'item') points.setAssignee(target.point.id, speakerId);
            else points.acceptSuggestionWithAssignee(target.point.id, speakerId);
            setTarget(null);
          }}
        />
      )}
    </div>
  );
}
