// What a working turn is doing before any text exists: an icon, the words
// and four step marks.
import { cn } from '../../components/shared';
import { WORKING_WORDS } from '../ear/wording';

const STEPS = ['starting', 'waiting', 'thinking', 'writing'] as const;

export function PhaseLine({ doing, phase }: { doing: string; phase: string }) {
  const current = STEPS.indexOf((phase === 'usingTool' ? 'thinking' : phase) as (typeof STEPS)[number]);
  const icon = phase === 'usingTool' ? 'spinner' : phase === 'waiting' || phase === 'writing' ? 'pulse' : 'dots';
  return (
    <div data-testid="phase-line" data-phase={phase} className="flex items-center gap-2 text-sm text-ink-2">
      <span aria-hidden data-icon={icon} className={cn('size-2 rounded-full bg-accent', icon === 'spinner' ? 'motion-safe:animate-spin' : 'motion-safe:animate-pulse')} />
      <span className={cn(phase === 'thinking' && 'motion-safe:animate-pulse')}>{WORKING_WORDS[doing] ?? doing}</span>
      <span aria-hidden className="ml-auto flex gap-1">
        {STEPS.map((step, i) => (
          <span
            key={step}
            data-step={i < current ? 'done' : i === current ? 'current' : 'later'}
            className={cn('h-1 w-3 rounded-full', i < current ? 'bg-ink-3' : i === current ? 'bg-accent' : 'bg-line')}
          />
        ))}
      </span>
    </div>
  );
}
