// The dictation card: the words being dictated, the dictation's state and its
// controls. The dictation window drives it; the welcome page shows a preview.
//
//   <DictationCard state={{ kind: 'partial', settled: 'Hello', live: 'wor' }} controls={c} level={0.2} dictationKey="1" hotkeyLabel="Ctrl+Space" />

export type DictationCardState =
  | { kind: 'started' }
  | { kind: 'partial'; settled: string; live: string }
  | { kind: 'finalizing' | 'cleaning'; text: string }
  | { kind: 'committed'; text: string; destination: 'app' | 'clipboard'; target: string | null }
  | { kind: 'cancelled'; text: string; undoable: boolean }
  | { kind: 'blocked'; reason: { kind: string; stage?: string } }
  | { kind: 'error'; message: string };

export interface DictationControls {
  target: { name: string; icon: string | null; focused: boolean } | null;
  variant: 'asSpoken' | 'refined';
  destination: 'app' | 'clipboard';
}

export interface DictationCardProps {
  state: DictationCardState;
  controls: DictationControls | null;
  /** Input level, 0 to 1. */
  level: number;
  /** A new key clears the text area. */
  dictationKey: string;
  onVariantChange?(variant: DictationControls['variant']): void;
  onDestinationChange?(destination: DictationControls['destination']): void;
  onUndo?(): void;
  canRefine?: boolean;
  hotkeyLabel: string | null;
  mode?: 'full' | 'streamlined';
  showCaret?: boolean;
}

export function DictationCard(_props: DictationCardProps) {
  return null;
}
