// The welcome cards' small previews: a dictation being typed, a meeting
// reminder counting down, an import under way and a chat with an MCP app.
// Each plays while `playing`, else shows its end state.
//   <DictationPreview playing={false} hotkey="Ctrl+Space" />

import { Check, FileText } from 'lucide-react';
import { useMemo, type ReactNode } from 'react';
import { DictationCard } from '../../../components/cards/DictationCard';
import { NotificationCard } from '../../../components/cards/NotificationCard';
import { cn } from '../../../components/shared/cn';
import { longDate } from '../../../format/dates';
import { shortDuration } from '../../../format/durations';
import { usePreviewCounter } from './previewCounter';

export interface PreviewProps {
  playing: boolean;
}

export const DICTATION_SENTENCE =
  "Thanks for today. I'll send the revised quote by Friday, and if the numbers work we can sign next week.";
const SENTENCE_WORDS = DICTATION_SENTENCE.split(' ');
export const DICTATION_MS = 2400;

const SLACK = { name: 'Slack', icon: null, focused: true };
const noop = () => {};

export function DictationPreview({ playing, hotkey }: PreviewProps & { hotkey: string | null }) {
  const words = usePreviewCounter(SENTENCE_WORDS.length, DICTATION_MS, playing);
  return (
    <DictationCard
      state={{ kind: 'partial', settled: '', live: SENTENCE_WORDS.slice(0, words).join(' ') }}
      controls={{ target: SLACK, variant: 'asSpoken', destination: 'app' }}
      level={0}
      dictationKey="welcome"
      hotkeyLabel={hotkey}
      showCaret={words < SENTENCE_WORDS.length}
    />
  );
}

export const REMINDER_MS = 1800;
export const REMINDER_PROGRESS = 0.3;
const REMINDER_STEPS = 30;

/** Today at 14:00 for 45 minutes, in seconds. */
function designReviewTimes(): { start: number; end: number } {
  const now = new Date();
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 14, 0).getTime() / 1000;
  return { start, end: start + 45 * 60 };
}

export function CalendarPreview({ playing }: PreviewProps) {
  const steps = usePreviewCounter(REMINDER_STEPS, REMINDER_MS, playing);
  const notification = useMemo(() => {
    const { start, end } = designReviewTimes();
    return {
      id: 'welcome-preview',
      type: 'meeting.starting',
      data: {
        meetingTitle: 'Design review',
        scheduledStart: start,
        scheduledEnd: end,
        minutesUntilStart: 5,
        actions: [{ id: 'join', label: 'Join and record' }],
      },
    };
  }, []);
  return (
    <NotificationCard
      notification={notification}
      visible
      closing={false}
      hovered={false}
      progress={(steps / REMINDER_STEPS) * REMINDER_PROGRESS}
      onAction={noop}
      onClose={noop}
    />
  );
}

export const IMPORT_MS = 1600;
export const IMPORT_PERCENT = 42;

function Dot({ className }: { className: string }) {
  return <span aria-hidden="true" className={cn('h-1.5 w-1.5 shrink-0 rounded-full', className)} />;
}

function MiniRow({ dot, title, detail, children }: { dot: string; title: string; detail: string; children?: ReactNode }) {
  return (
    <div className="flex items-center gap-2.5 border-t border-line px-3 py-2">
      <Dot className={dot} />
      <div className="min-w-0 flex-1">
        <div className="truncate font-medium text-ink">{title}</div>
        <div className="truncate text-2xs text-ink-3" data-testid="preview-import-status">
          {detail}
        </div>
        {children}
      </div>
    </div>
  );
}

export function ImportsPreview({ playing }: PreviewProps) {
  const percent = usePreviewCounter(IMPORT_PERCENT, IMPORT_MS, playing);
  const finishedOn = useMemo(() => longDate(new Date(2026, 2, 3, 10, 0).getTime() / 1000), []);
  return (
    <div className="w-full overflow-hidden rounded-lg border border-line bg-elevated text-xs shadow-sm">
      <div className="flex items-center justify-between px-3 py-2">
        <span className="font-medium text-ink-2">Today</span>
        <span className="flex items-center gap-2 text-ink-3">
          Importing 2 of 5
          <span className="rounded-sm border border-line px-1.5 py-0.5 text-2xs text-ink-2">Cancel</span>
        </span>
      </div>
      <MiniRow dot="bg-ink-4" title="interview-05.mp4" detail="Queued" />
      <MiniRow
        dot={cn('bg-accent', percent === 0 && 'import-breathe')}
        title="board-call-september.m4a"
        detail={`Transcribing · ${percent}% · about 3 min left`}
      >
        <div className="mt-1 h-[3px] overflow-hidden rounded-full bg-sunken">
          <div className="h-full bg-accent" style={{ width: `${percent}%` }} />
        </div>
      </MiniRow>
      <MiniRow
        dot="bg-ink-4"
        title="Customer interview 01"
        detail={`${finishedOn} · ${shortDuration(48 * 60)} · interview-01.mp4`}
      />
    </div>
  );
}

export const CHAT_MS = 1800;
const CHAT_PARTS = 3;

export function McpPreview({ playing }: PreviewProps) {
  const parts = usePreviewCounter(CHAT_PARTS, CHAT_MS, playing);
  const shown = (i: number) => (parts > i ? 'content-enter' : 'invisible');
  return (
    <div className="flex w-full flex-col gap-2 text-xs" data-parts={parts}>
      <div className={cn('self-end rounded-lg bg-sunken px-2.5 py-1.5 text-ink', shown(0))}>
        What did we agree on for the launch?
      </div>
      <div className={cn('inline-flex items-center gap-1.5 self-start rounded-md border border-line px-2 py-1 text-2xs', shown(1))}>
        <span className="font-medium text-ink">vorma</span>
        <span className="font-mono text-ink-3">search-transcripts</span>
        <Check size={12} className="text-good" aria-hidden="true" />
      </div>
      <div className={cn('rounded-lg border border-line bg-elevated px-2.5 py-1.5 text-ink-2', shown(2))}>
        You agreed to launch on the 14th, with pricing final a week before.{' '}
        <span className="inline-flex items-center gap-1 rounded-sm bg-accent-soft px-1 text-2xs text-accent-ink">
          <FileText size={10} aria-hidden="true" />
          Roadmap sync
        </span>
      </div>
    </div>
  );
}
