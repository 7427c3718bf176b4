// The turns view's header: who asked and when, the stepper through earlier
// answers, and the window's own buttons.
import { ChevronLeft, ChevronRight, Settings, X } from 'lucide-react';
import { IconButton } from '../../components/shared';
import { wallClock } from '../../format';
import { logFailure, useAssistant } from './AssistantContext';
import { PROGRAM_NAMES, turnCause } from './turnTexts';
import type { AgentProfile, AgentTurn } from './types';

interface Props {
  turn: AgentTurn | null;
  seenAt: number | undefined;
  userSpeakerId: string | null;
  profile: AgentProfile | null;
  position: number;
  count: number;
  onStep(delta: number): void;
}

export function TurnsHeader({ turn, seenAt, userSpeakerId, profile, position, count, onStep }: Props) {
  const { agent, settings } = useAssistant();
  return (
    <header data-testid="turns-header" className="flex items-center gap-2 pb-2 text-xs text-ink-2">
      <div className="flex min-w-0 flex-1 items-center gap-1">
        {turn ? (
          <>
            <span className="truncate font-medium text-ink">{turnCause(turn, userSpeakerId)}</span>
            {seenAt !== undefined && <span className="tabular-nums">{`at ${wallClock(seenAt / 1000)}`}</span>}
            {turn.status === 'queued' && <span className="rounded-full border border-dashed border-line px-1.5">queued</span>}
          </>
        ) : (
          <span className="truncate font-medium text-ink">
            {profile ? `${profile.name} · ${PROGRAM_NAMES[profile.backend]}` : 'Assistant'}
          </span>
        )}
      </div>
      {count >= 2 && (
        <div className="flex items-center gap-1" data-testid="turn-stepper">
          <IconButton icon={<ChevronLeft className="size-3.5" />} label="Earlier answer" disabled={position <= 1} onClick={() => onStep(-1)} />
          <span className="tabular-nums">{`${position} of ${count}`}</span>
          <IconButton icon={<ChevronRight className="size-3.5" />} label="Later answer" disabled={position >= count} onClick={() => onStep(1)} />
        </div>
      )}
      <IconButton
        icon={<Settings className="size-3.5" />}
        label="Assistant settings"
        onClick={() => void settings.openTab('Assistant').catch(logFailure('settings'))}
      />
      <IconButton icon={<X className="size-3.5" />} label="Close" onClick={() => void agent.bubbleHide().catch(logFailure('hide'))} />
    </header>
  );
}
