// The finished summary, edited in place: saved a second after the last
// change and at once on blur or unmount, with the model's thinking part kept
// in front of what is stored. A refused save is told in a toast.
import { useEffect, useMemo, useRef } from 'react';
import { errorText } from '../../../bridge/pending';
import { addToast } from '../../../stores/toastStore';
import { usePage } from '../../../windows/PageContext';
import type { Id } from '../types';
import { MarkdownEditor } from './editor/MarkdownEditor';
import { withThinking } from './thinking';
import { linkTimestamps } from './timestampLinks';

export const SUMMARY_SAVE_DELAY_MS = 1000;

export function SummaryEditor({
  meetingId,
  answer,
  thinking,
  onNavigateToTime,
  remember,
}: {
  meetingId: Id;
  answer: string;
  thinking: string;
  onNavigateToTime(seconds: number): void;
  /** Records a content this view wrote, so that its echo does not reset the editor. */
  remember(content: string): void;
}) {
  const { bridge } = usePage();
  const initial = useMemo(() => linkTimestamps(answer), [answer]);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const env = useRef({ bridge, meetingId, thinking, remember });
  env.current = { bridge, meetingId, thinking, remember };

  const save = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const markdown = pending.current;
    if (markdown === null) return;
    pending.current = null;
    const { bridge: b, meetingId: id, thinking: t, remember: r } = env.current;
    const content = withThinking(t, markdown);
    r(content);
    b?.llm.updateSummaryContent(id, content).catch((error: unknown) => addToast('error', "Couldn't save the summary", errorText(error)));
  };
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(() => () => saveRef.current(), []);

  return (
    <MarkdownEditor
      // A new summary (a run finished, another device wrote one) starts a fresh editor.
      key={initial}
      markdown={initial}
      formatBar
      onNavigateToTime={onNavigateToTime}
      onChange={(markdown) => {
        pending.current = markdown;
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = setTimeout(() => saveRef.current(), SUMMARY_SAVE_DELAY_MS);
      }}
      onBlur={() => saveRef.current()}
    />
  );
}
