// One turn's answer, in reading order: the spoken part, the phase, the
// declined block, next steps or body, then what the assistant did.
import { useState } from 'react';
import { Button } from '../../components/shared';
import { showFailure, useAssistant } from './AssistantContext';
import { AnswerBody } from './AnswerBody';
import { NextSteps } from './NextSteps';
import { PhaseLine } from './PhaseLine';
import { SpokenPartView } from './SpokenPartView';
import { bodyText, MEETING_OFF_LINE, ranCommandsLabel, ranWithLine, refusalLine, spokenPart, workChips } from './turnTexts';
import type { AgentTurn, EarLook } from './types';

interface Props {
  turn: AgentTurn;
  look: EarLook;
  name: string | null;
}

export function Answer({ turn, look, name }: Props) {
  const { agent, settings } = useAssistant();
  const [commandsOpen, setCommandsOpen] = useState(false);
  const spoken = spokenPart(turn, look);
  const text = bodyText(turn, spoken !== null);
  const working = turn.status === 'working';
  const showPhase = working && turn.doing && turn.phase && turn.body === '' && turn.spoken === '';
  const commandsListed = turn.commands.length > 0;
  const chips = turn.work ? workChips(turn.work, commandsListed) : [];
  return (
    <div className="mt-2 flex flex-col gap-2">
      {spoken && <SpokenPartView part={spoken} turnId={turn.id} />}
      {showPhase && <PhaseLine doing={turn.doing ?? ''} phase={turn.phase ?? ''} />}
      {turn.declined ? (
        <div data-testid="declined" className="text-sm">
          <p className="text-ink-2">The assistant decided this wasn't meant for it.</p>
          {turn.body && <p className="text-ink-3">{turn.body}</p>}
          <Button
            size="sm"
            className="mt-1"
            onClick={() => agent.askAgain(turn.id).catch((error: unknown) => showFailure(error, "Couldn't ask the assistant that."))}
          >
            Ask anyway
          </Button>
        </div>
      ) : turn.nextSteps.length > 0 ? (
        <NextSteps steps={turn.nextSteps} backend={turn.backend} name={name} />
      ) : (
        text && (
          <>
            {spoken && (turn.status === 'answered' || working) && <hr className="border-line" />}
            <AnswerBody turn={turn} text={text} />
          </>
        )
      )}
      {turn.cause && (
        <Button
          size="sm"
          className="self-start"
          onClick={() =>
            settings.openCliFix(turn.cause?.bin ?? '', turn.cause?.state ?? '').catch((error: unknown) =>
              showFailure(error, 'The window did not open.'),
            )
          }
        >
          {turn.cause.action}
        </Button>
      )}
      {turn.work?.meetingOff && <p className="text-xs text-ink-3">{MEETING_OFF_LINE}</p>}
      {chips.length > 0 && (
        <ul data-testid="work-chips" className="flex flex-wrap gap-1">
          {chips.map((chip) => (
            <li key={chip} className="rounded-full bg-sunken px-2 py-0.5 text-xs tabular-nums text-ink-2">
              {chip}
            </li>
          ))}
        </ul>
      )}
      {commandsListed && (
        <div className="text-xs">
          <button type="button" aria-expanded={commandsOpen} className="text-ink-2 underline" onClick={() => setCommandsOpen((o) => !o)}>
            {ranCommandsLabel(turn.commands.length)}
          </button>
          {commandsOpen && (
            <ul className="mt-1 flex flex-col gap-1 font-mono">
              {turn.commands.map((c, i) => (
                <li key={i} className="selectable-text break-all">
                  {c.text}
                  {c.failed && <span className="ml-2 text-rec-ink">failed</span>}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      {turn.refusal && turn.refusal.count > 0 && (
        <div className="text-xs text-ink-2">
          <p>{refusalLine(turn.refusal)}</p>
          {turn.refusal.path && <p className="selectable-text break-all font-mono">{turn.refusal.path}</p>}
        </div>
      )}
      {turn.status === 'answered' && <p className="text-xs text-ink-4">{ranWithLine(turn.backend)}</p>}
    </div>
  );
}
