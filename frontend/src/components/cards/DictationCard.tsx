// The dictation card: the words being dictated, the dictation's state and its
// controls. The dictation window drives it; the welcome page shows a preview.
//
//   <DictationCard state={{ kind: 'partial', settled: 'Hello', live: 'wor' }} controls={c} level={0.2} dictationKey="1" hotkeyLabel="Ctrl+Space" />

import { useLayoutEffect, useRef } from 'react';
import { AppWindow, Check, Clipboard, Hourglass, Sparkles, TriangleAlert } from 'lucide-react';
import { Button, KeyCap } from '../shared/Buttons';
import { Spinner } from '../shared/Frame';
import { cn } from '../shared/cn';
import { LevelMeter } from '../health/LevelMeter';
import { LiveTextReveal } from './LiveTextReveal';
import {
  destinationLabel,
  dictationHint,
  dictationNotice,
  dictationStatus,
  type DictationCardState,
  type DictationControls,
  type DictationNotice,
} from './dictationText';

export type { DictationCardState, DictationControls } from './dictationText';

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

export const STREAMLINED_METER_BARS = 28;

// Drawn disabled beside a notice, when the window sent no controls.
const NO_CONTROLS: DictationControls = { target: null, variant: 'asSpoken', destination: 'clipboard' };

const CARD = 'rounded-xl border border-line bg-elevated text-sm shadow-lg';

export function DictationCard(props: DictationCardProps) {
  const { state, mode = 'full' } = props;
  const troubled = state.kind === 'blocked' || state.kind === 'error';
  if (mode === 'streamlined' && !troubled) return <StreamlinedCard {...props} />;
  return (
    <div data-testid="dictation-card" data-mode="full" data-state={state.kind} className={cn(CARD, 'flex w-full flex-col')}>
      <TextArea key={props.dictationKey} {...props} />
      <div className="flex min-h-10 items-center gap-1.5 border-t border-line px-2 py-1.5 text-xs text-ink-2">
        <LowerBar {...props} />
      </div>
    </div>
  );
}

function TextArea({ state, level, showCaret = true }: DictationCardProps) {
  const box = useRef<HTMLDivElement | null>(null);
  // Follows the words as they grow past three lines.
  useLayoutEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = el.scrollHeight;
  });
  const notice = dictationNotice(state);
  return (
    <div
      ref={box}
      data-testid="dictation-text"
      className="custom-scrollbar box-content h-[4.5em] overflow-y-auto px-3 pt-2.5 pb-1 font-serif text-base leading-normal"
    >
      {notice ? <Notice notice={notice} /> : <Words state={state} level={level} showCaret={showCaret} />}
    </div>
  );
}

function Words({ state, level, showCaret }: { state: DictationCardState; level: number; showCaret: boolean }) {
  if (state.kind === 'started' || state.kind === 'partial') {
    const settled = state.kind === 'partial' ? state.settled : '';
    const live = state.kind === 'partial' ? state.live : '';
    return (
      <LiveTextReveal
        text={live}
        prefix={settled !== '' ? `${settled} ` : ''}
        instant
        caret={showCaret}
        listening={settled === '' && live === ''}
        level={level}
        className="text-ink"
      />
    );
  }
  const text = 'text' in state ? state.text : '';
  return (
    <p
      className={cn(
        state.kind === 'committed' ? 'text-ink' : 'text-ink-3',
        state.kind === 'cancelled' && text !== '' && 'line-through',
      )}
    >
      {text !== '' ? text : '…'}
    </p>
  );
}

function Notice({ notice }: { notice: DictationNotice }) {
  return (
    <div className="flex items-start gap-2 font-sans text-sm" data-testid="dictation-notice">
      <span className="mt-1 flex h-4 w-4 shrink-0 items-center justify-center">
        {notice.icon === 'recording' && <span className="recording-dot" aria-hidden="true" />}
        {notice.icon === 'hourglass' && <Hourglass size={14} className="text-ink-3" aria-hidden="true" />}
        {notice.icon === 'warning' && <TriangleAlert size={14} className="text-warn" aria-hidden="true" />}
      </span>
      <div className="min-w-0">
        <div className="font-medium text-ink">{notice.title}</div>
        <div className="text-xs text-ink-2">{notice.detail}</div>
      </div>
    </div>
  );
}

function LowerBar(props: DictationCardProps) {
  const { state, controls, hotkeyLabel } = props;
  if (state.kind === 'blocked' || state.kind === 'error') {
    return (
      <>
        <Toggles {...props} controls={controls ?? NO_CONTROLS} disabled />
        {state.kind === 'blocked' && (
          <span className="ml-auto flex items-center gap-1">
            dismiss with <KeyCap>esc</KeyCap>
          </span>
        )}
      </>
    );
  }
  const controlled = state.kind === 'started' || state.kind === 'partial' || state.kind === 'cancelled';
  if (controlled && controls) {
    const cancelled = state.kind === 'cancelled';
    return (
      <>
        <Toggles {...props} controls={controls} disabled={cancelled} />
        <span className="ml-auto flex items-center gap-1">
          {cancelled && state.undoable ? (
            <UndoButton onUndo={props.onUndo} />
          ) : (
            <>
              {dictationHint(controls)}
              {hotkeyLabel && (
                <>
                  {' with'} <KeyCap>{hotkeyLabel}</KeyCap>
                </>
              )}
            </>
          )}
        </span>
      </>
    );
  }
  return <StatusLine state={state} />;
}

function Toggles(props: DictationCardProps & { controls: DictationControls; disabled: boolean; iconOnly?: boolean }) {
  return (
    <span className={cn('flex items-center gap-1', props.disabled && 'opacity-40')}>
      <VariantToggle {...props} />
      <DestinationToggle {...props} />
    </span>
  );
}

function VariantToggle({
  controls,
  disabled,
  canRefine = true,
  onVariantChange,
}: DictationCardProps & { controls: DictationControls; disabled: boolean }) {
  const refined = controls.variant === 'refined';
  return (
    <button
      type="button"
      aria-label="Clean up with AI"
      aria-pressed={refined}
      disabled={disabled || !canRefine}
      onClick={() => onVariantChange?.(refined ? 'asSpoken' : 'refined')}
      className={cn(
        'inline-flex h-7 w-7 items-center justify-center rounded-md disabled:opacity-50',
        refined ? 'bg-accent-soft text-accent-ink' : 'text-ink-3 hover:bg-hover hover:text-ink',
      )}
    >
      <Sparkles size={14} aria-hidden="true" />
    </button>
  );
}

function DestinationToggle({
  controls,
  disabled,
  iconOnly = false,
  onDestinationChange,
}: DictationCardProps & { controls: DictationControls; disabled: boolean; iconOnly?: boolean }) {
  const { label, name, intoApp } = destinationLabel(controls);
  const target = controls.target;
  const greyed = intoApp && target !== null && !target.focused;
  let icon = <Clipboard size={14} aria-hidden="true" />;
  if (intoApp)
    icon = target?.icon ? (
      <img src={target.icon} alt="" className={cn('h-3.5 w-3.5', greyed && 'opacity-50 grayscale')} />
    ) : (
      <AppWindow size={14} aria-hidden="true" className={cn(greyed && 'opacity-50')} />
    );
  return (
    <button
      type="button"
      aria-label={name}
      disabled={disabled || target === null}
      onClick={() => onDestinationChange?.(controls.destination === 'app' ? 'clipboard' : 'app')}
      className="inline-flex h-7 items-center gap-1.5 rounded-md px-1.5 text-ink-2 hover:bg-hover hover:text-ink disabled:opacity-50"
    >
      {icon}
      {!iconOnly && <span className={cn('max-w-32 truncate', greyed && 'text-ink-3')}>{label}</span>}
    </button>
  );
}

function UndoButton({ onUndo }: { onUndo?: () => void }) {
  return (
    <Button kind="ghost" size="sm" onClick={() => onUndo?.()}>
      Undo <KeyCap>esc</KeyCap>
    </Button>
  );
}

function StatusLine({ state }: { state: DictationCardState }) {
  const status = dictationStatus(state);
  if (status === null) return null;
  return (
    <span className="flex items-center gap-1.5" data-testid="dictation-status">
      {state.kind === 'cleaning' && <Sparkles size={13} className="animate-pulse text-accent" aria-hidden="true" />}
      {state.kind === 'finalizing' && <Spinner size={13} />}
      {state.kind === 'committed' && <Check size={13} className="text-good" aria-hidden="true" />}
      {status}
    </span>
  );
}

function StreamlinedCard(props: DictationCardProps) {
  const { state, controls } = props;
  let body = <StatusLine state={state} />;
  if (state.kind === 'started' || state.kind === 'partial')
    body = (
      <>
        {controls && <VariantToggle {...props} controls={controls} disabled={false} />}
        <LevelMeter bars={STREAMLINED_METER_BARS} className="mx-auto" />
        {controls && <DestinationToggle {...props} controls={controls} disabled={false} iconOnly />}
      </>
    );
  else if (state.kind === 'cancelled')
    body = (
      <>
        <span className="text-ink-3">Discarded</span>
        {state.undoable && (
          <span className="ml-auto">
            <UndoButton onUndo={props.onUndo} />
          </span>
        )}
      </>
    );
  return (
    <div
      data-testid="dictation-card"
      data-mode="streamlined"
      data-state={state.kind}
      className={cn(CARD, 'flex min-h-10 min-w-[12rem] items-center gap-1.5 px-2 py-1.5 text-xs text-ink-2')}
    >
      {body}
    </div>
  );
}
