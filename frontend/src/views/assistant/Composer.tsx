// Where a question is typed (or held to talk), or, while a turn runs, the bar
// that says what it works on and stops it.
import { useEffect, useState, type RefObject } from 'react';
import { Button } from '../../components/shared';
import { logFailure, showFailure, useAssistant } from './AssistantContext';
import { useAgentWindowStore } from './agentWindowStore';
import { HoldToTalk } from './HoldToTalk';
import { workingLabel } from './statusLine';
import { NO_LOOK } from './types';

function FollowOnLine() {
  const { agent } = useAssistant();
  const follows = useAgentWindowStore((s) => s.look?.follows ?? null);
  const [expired, setExpired] = useState(false);
  const question = follows?.question ?? null;
  const expiresInMs = follows?.expiresInMs ?? null;
  useEffect(() => {
    setExpired(false);
    if (question === null || expiresInMs === null) return;
    const timer = setTimeout(() => setExpired(true), Math.max(0, expiresInMs));
    return () => clearTimeout(timer);
  }, [question, expiresInMs]);
  if (!follows || expired) return null;
  return (
    <div data-testid="follow-on" className="flex items-center gap-2 text-xs text-ink-3">
      <span className="min-w-0 flex-1 truncate" title={follows.question}>{`Follows on from: ${follows.question}`}</span>
      <button
        type="button"
        className="underline"
        title="Forget this answer and ask afresh"
        onClick={() => agent.startOver().catch((error: unknown) => showFailure(error, "Couldn't start the assistant over."))}
      >
        Start over
      </button>
    </div>
  );
}

function WorkingBar() {
  const { agent } = useAssistant();
  const state = useAgentWindowStore((s) => s.state);
  return (
    <div data-testid="working-bar" className="flex items-center gap-2 text-sm text-ink-2">
      <span className="size-2 motion-safe:animate-pulse rounded-full bg-accent" aria-hidden />
      <span className="min-w-0 flex-1 truncate">{workingLabel(state.turn)}</span>
      {state.pending > 0 && <span className="rounded-full border border-dashed border-line px-1.5 text-xs">{`+${state.pending}`}</span>}
      <Button
        size="sm"
        onClick={() => {
          useAgentWindowStore.getState().setError(null);
          agent.stop().catch(logFailure('stop'));
        }}
      >
        Stop
      </Button>
    </div>
  );
}

function QuestionField({ field }: { field: RefObject<HTMLTextAreaElement | null> }) {
  const { agent } = useAssistant();
  const [text, setText] = useState('');
  const look = useAgentWindowStore((s) => s.look) ?? NO_LOOK;
  const name = useAgentWindowStore((s) => s.profile?.name ?? '');
  const placeholder = look.recording || !name ? 'Ask about the meeting…' : `Ask ${name}…`;
  const question = text.trim();

  const grow = () => {
    const el = field.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  };
  useEffect(grow, [text, field]);

  const send = () => {
    if (!question) return;
    setText('');
    useAgentWindowStore.getState().setError(null);
    agent.ask(question).catch((error: unknown) => {
      showFailure(error, "Couldn't ask the assistant that.");
      setText(question);
    });
  };
  return (
    <div className="flex items-end gap-2">
      <textarea
        ref={field}
        rows={1}
        value={text}
        aria-label="Question"
        placeholder={placeholder}
        data-testid="question-field"
        className="max-h-[6rem] min-h-8 flex-1 resize-none overflow-y-auto rounded-md border border-line bg-bg px-2 py-1.5 text-sm text-ink outline-none focus:border-accent"
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
            e.preventDefault();
            send();
          }
        }}
      />
      {look.canHold && <HoldToTalk />}
      <Button size="sm" kind="primary" disabled={!question} onClick={send}>
        Send
      </Button>
    </div>
  );
}

export function Composer({ field }: { field: RefObject<HTMLTextAreaElement | null> }) {
  const working = useAgentWindowStore((s) => s.state.kind !== 'idle' && !(s.look?.quiet ?? false));
  const error = useAgentWindowStore((s) => s.error);
  return (
    <div data-testid="composer" className="flex flex-col gap-1.5 pt-2">
      {working ? (
        <WorkingBar />
      ) : (
        <>
          <FollowOnLine />
          <QuestionField field={field} />
        </>
      )}
      {error && (
        <p role="alert" data-testid="composer-error" className="text-xs text-rec-ink">
          {error}
        </p>
      )}
    </div>
  );
}
