// The meeting settings popover: automatic recording, the summary's model and
// prompt, and the assistant's folder for one meeting.
import { useMemo, type ReactNode, type RefObject } from 'react';
import { useQuery } from '@tanstack/react-query';
import { queryKeys } from '../../query/keys';
import { useSettingsStore } from '../../stores/settingsStore';
import { usePage } from '../../windows/PageContext';
import { Switch } from '../shared/Controls';
import { Popover } from '../shared/Popover';
import { AssistantLever } from './AssistantLever';
import { assistantCaption, assistantSectionShown, recordingCaption, summariseCaption, type CallAppsOverall } from './captions';
import { readMeetingSettingsContext } from './settingsInputs';
import { SummaryLevers } from './SummaryLevers';
import type { MeetingSettingsInputs } from './types';
import { useMeetingChoices } from './useMeetingChoices';

interface CallAppsAnswer {
  overall: CallAppsOverall;
  /** The list was asked for and has not answered yet. */
  waiting: boolean;
}

/** The meeting apps' shared behaviour; unknown (a failed list, or none asked for) reads as mixed. */
function useCallAppsOverall(enabled: boolean): CallAppsAnswer {
  const { bridge } = usePage();
  const asked = enabled && bridge !== null;
  const list = useQuery({
    queryKey: queryKeys.callApps,
    queryFn: () => bridge!.callApps.list(),
    enabled: asked,
  });
  const overall = (list.data as { overall?: unknown } | null | undefined)?.overall;
  return { overall: typeof overall === 'string' ? overall : null, waiting: asked && list.isPending };
}

export function MeetingControlsPopover({
  meeting,
  anchor,
  open,
  onClose,
}: {
  meeting: MeetingSettingsInputs;
  anchor: RefObject<HTMLElement | null>;
  open: boolean;
  onClose(): void;
}) {
  // The recording caption depends on the meeting apps' answer, and a caption
  // that changes its height moves every lever below it. The card therefore
  // opens once that answer is in (at once when it is cached), so a press
  // aimed at a lever never lands on another one as the rows move under it.
  const callApps = useCallAppsOverall(open && meeting.skipAutoRecord !== null);
  const shown = open && !callApps.waiting;
  return (
    <Popover anchor={anchor} open={shown} onClose={onClose} align="end" side="below" className="w-[22rem]">
      {shown && <MeetingControls meeting={meeting} overall={callApps.overall} />}
    </Popover>
  );
}

function MeetingControls({ meeting, overall }: { meeting: MeetingSettingsInputs; overall: CallAppsOverall }) {
  const settings = useSettingsStore((s) => s.settings);
  const ctx = useMemo(() => readMeetingSettingsContext(settings), [settings]);
  const control = useMeetingChoices(meeting);
  const { choices } = control;
  const recordingShown = choices.skipAutoRecord !== null;
  const autoRecordOn = choices.skipAutoRecord === false;
  const profileResolves = ctx.profiles.some((p) => p.id === choices.profileId) || ctx.defaultProfile !== null;

  return (
    <section aria-label="Meeting settings" className="custom-scrollbar max-h-[70vh] overflow-y-auto p-3" data-testid="meeting-settings">
      {recordingShown && (
        <Section title="Recording" caption={recordingCaption(overall, autoRecordOn)}>
          <div className="flex items-center justify-between py-1">
            <span className="text-sm text-ink-2">Automatically</span>
            <Switch checked={autoRecordOn} onChange={(on) => control.setAutoRecord(on)} aria-label="Automatically record this meeting" />
          </div>
        </Section>
      )}
      <Section
        title="Summarise with"
        caption={summariseCaption({
          ended: meeting.ended,
          autoSummarize: choices.autoSummarize,
          appAutoSummarize: ctx.appAutoSummarize,
          profileResolves,
        })}
      >
        <SummaryLevers ended={meeting.ended} ctx={ctx} control={control} />
      </Section>
      {assistantSectionShown(ctx, meeting.ended) && (
        <Section title="Assistant" caption={assistantCaption(choices.agentWorkspaceId, ctx, meeting.isLive)}>
          <AssistantLever ctx={ctx} control={control} />
        </Section>
      )}
    </section>
  );
}

function Section({ title, caption, children }: { title: string; caption: string | null; children: ReactNode }) {
  return (
    <div className="py-2 first:pt-0 last:pb-0">
      <h3 className="mb-1 text-[11px] font-semibold uppercase tracking-wide text-ink-3">{title}</h3>
      {children}
      {caption && <p className="mt-1 text-xs text-ink-3">{caption}</p>}
    </div>
  );
}
