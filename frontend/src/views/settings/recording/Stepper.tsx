// A seconds stepper: "−", the value with "s", "+". Each press moves the value
// by one within its bounds; a button at its bound is disabled.
//   <Stepper name="detection delay" value={settings.micMonitorDebounce} min={1} max={5} onChange={…} />
import { Minus, Plus } from 'lucide-react';
import { IconButton } from '../../../components/shared';
import { stepperState, steppedValue } from './stepper';

export interface StepperProps {
  /** The setting's name in lower case, for the buttons' labels. */
  name: string;
  value: unknown;
  min: number;
  max: number;
  onChange(value: number): void;
  disabled?: boolean;
}

export function Stepper({ name, value, min, max, onChange, disabled }: StepperProps) {
  const bounds = { min, max };
  const state = stepperState(value, bounds);
  const press = (delta: 1 | -1) => {
    const next = steppedValue(value, delta, bounds);
    if (next !== null) onChange(next);
  };
  return (
    <div className="flex items-center gap-1" data-testid={`stepper-${name}`}>
      <IconButton
        icon={<Minus size={14} aria-hidden />}
        label={`Decrease ${name}`}
        tooltip={null}
        disabled={disabled || !state.canDecrease}
        onClick={() => press(-1)}
      />
      <span className="min-w-8 text-center text-sm tabular-nums text-ink" aria-live="polite">
        {state.shown}s
      </span>
      <IconButton
        icon={<Plus size={14} aria-hidden />}
        label={`Increase ${name}`}
        tooltip={null}
        disabled={disabled || !state.canIncrease}
        onClick={() => press(1)}
      />
    </div>
  );
}
