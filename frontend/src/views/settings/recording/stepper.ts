// The seconds stepper's arithmetic: the value shown rounded, one step per
// press, and a button that cannot leave the bounds is disabled.

export interface StepperBounds {
  min: number;
  max: number;
}

export interface StepperState {
  /** The value as shown: rounded and kept inside the bounds. */
  shown: number;
  canDecrease: boolean;
  canIncrease: boolean;
}

export function stepperState(value: unknown, { min, max }: StepperBounds): StepperState {
  const raw = typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : min;
  const shown = Math.min(max, Math.max(min, raw));
  return { shown, canDecrease: shown > min, canIncrease: shown < max };
}

/** The value after one press (`delta` ±1), or null when the press would leave the bounds. */
export function steppedValue(value: unknown, delta: 1 | -1, bounds: StepperBounds): number | null {
  const { shown } = stepperState(value, bounds);
  const next = shown + delta;
  return next < bounds.min || next > bounds.max ? null : next;
}
