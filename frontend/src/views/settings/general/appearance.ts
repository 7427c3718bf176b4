// The Appearance section's rules: the UI scale steps and where the slider sits
// for the scale the window really uses, and the sidebar choices with their hints.
//   nearestScaleStep(112) === 110; nearestScaleStep(102.5) === 100
export const UI_SCALE_STEPS = [75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 125, 130, 135, 140, 145, 150] as const;

export const DEFAULT_UI_SCALE = 100;

/** The step nearest to `percent`, the lower one on a tie. */
export function nearestScaleStep(percent: number): number {
  if (!Number.isFinite(percent)) return DEFAULT_UI_SCALE;
  let best: number = UI_SCALE_STEPS[0];
  for (const step of UI_SCALE_STEPS) if (Math.abs(step - percent) < Math.abs(best - percent)) best = step;
  return best;
}

export const scaleHint = (percent: number) => `${percent}%. Adjusts the overall size of the interface.`;

export type ColorScheme = 'system' | 'light' | 'dark';
export const COLOR_SCHEMES: readonly { value: ColorScheme; label: string }[] = [
  { value: 'system', label: 'System' },
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
];

export type SidebarMode = 'hover' | 'open' | 'closed';
export const SIDEBAR_MODES: readonly { value: SidebarMode; label: string; hint: string }[] = [
  { value: 'hover', label: 'Expand on hover', hint: 'Collapses to icons and expands when your cursor enters it.' },
  { value: 'open', label: 'Always open', hint: 'Stays at full width beside your content.' },
  { value: 'closed', label: 'Always collapsed', hint: 'Stays as icons. Hold the pointer on one to see its name.' },
];

/** A stored value, or the first choice when the document holds none it knows. */
export function choiceOf<V extends string>(choices: readonly { value: V }[], stored: unknown): V {
  return choices.find((c) => c.value === stored)?.value ?? choices[0]!.value;
}
