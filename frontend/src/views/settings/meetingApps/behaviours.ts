// The three things a call app's use of the microphone can do, in column order,
// and the "When a call starts" rule of the Recording behaviour tab.
export type Behaviour = 'record' | 'ask' | 'off';

export const BEHAVIOURS: readonly { value: Behaviour; label: string }[] = [
  { value: 'record', label: 'Auto-record' },
  { value: 'ask', label: 'Ask first' },
  { value: 'off', label: 'Do nothing' },
];

export const isBehaviour = (v: unknown): v is Behaviour => v === 'record' || v === 'ask' || v === 'off';

export const behaviourLabel = (b: Behaviour) => BEHAVIOURS.find((o) => o.value === b)?.label ?? b;

/** The hint's first words: whether every app shares `overall`. */
export const overallHint = (overall: Behaviour | null) => (overall ? 'Same for every app. ' : 'Varies by app. ');

/** The change a choice sends, or null when it would change nothing. */
export function everyBehaviourChange(choice: Behaviour, overall: Behaviour | null) {
  return choice === overall ? null : { kind: 'setEveryBehaviour' as const, behaviour: choice };
}
