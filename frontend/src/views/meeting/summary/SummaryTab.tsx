// The summary tab (a lazily loaded chunk): the meeting's summary as it
// streams, waits, is regenerated and edited.
import { Suspense, lazy, useEffect, useImperativeHandle, useRef, type ReactNode } from 'react';
import { Square } from 'lucide-react';
import { isPendingCommand } from '../../../bridge/pending';
import { useProviderAvailability, type ProviderAction } from '../../../components/llm/availability';
import { Button } from '../../../components/shared/Buttons';
import { ErrorState } from '../../../components/shared/ErrorState';
import { Spinner } from '../../../components/shared/Frame';
import { relativeTime } from '../../../format/durations';
import type { Id } from '../types';
import type { WaitReason } from './llmEvents';
import type { Recipe } from './recipe';
import { SummaryButton } from './SummaryButton';
import { SummaryEditor } from './SummaryEditor';
import type { Provenance, SummaryStreamState } from './summaryStream';
import { ThinkingPanel } from './ThinkingPanel';
import { useSummaryModel } from './useSummaryModel';
import { useSummaryStream } from './useSummaryStream';
import { FormatBar } from './editor/FormatBar';

export interface SummaryTabState {
  /** Not yet known, streaming, saved and so on (the tab's own phases). */
  phase: string;
  /** The summary is complete, so it may be copied. */
  complete: boolean;
  /** Left the loading state (the toolbar may offer generation). */
  loaded: boolean;
  /** A run streams or the local model downloads (the toolbar's button waits). */
  busy?: boolean;
}

export interface SummaryTabHandle {
  generate(recipe?: { profileId?: Id | null; promptId?: Id | null }): void;
}

export interface SummaryTabProps {
  meetingId: Id;
  hasContent: boolean;
  onNavigateToTime(seconds: number): void;
  onStateChange(state: SummaryTabState): void;
  /** Filled with the tab's `generate` for the toolbar's compact button. */
  handle?: { current: SummaryTabHandle | null };
}

// The streaming renderer is a library chunk of its own, loaded with the first run.
const StreamingAnswer = lazy(() => import('./StreamingAnswer').then((m) => ({ default: m.StreamingAnswer })));

const QUEUE_TEXT: Record<WaitReason, [string, string | null]> = {
  summary: ['Waiting for another summary to finish', 'Starts when that one finishes.'],
  onCall: ['Waiting until your call ends', null],
  meetingSoon: ['Waiting for your scheduled meeting', null],
  afterCall: ['Starting in a moment', null],
};

/** "Downloading model (42%)" (the percent only once it is above 0). */
export function downloadTitle(fraction: number): string {
  const percent = Math.floor(fraction * 100);
  return percent > 0 ? `Downloading model (${percent}%)` : 'Downloading model';
}

function Centered({ title, body, children }: { title?: string; body?: string | null; children?: ReactNode }) {
  return (
    <div className="flex flex-col items-center justify-center gap-2 px-6 py-16 text-center">
      {title && <p className="text-sm font-medium text-ink">{title}</p>}
      {body && <p className="max-w-md text-sm text-ink-3 selectable-text">{body}</p>}
      {children}
    </div>
  );
}

// Only the local model's repair is offered here: no outside checks run.
const REPAIRABLE = ['local'] as const;

export function SummaryTab({ meetingId, hasContent, onNavigateToTime, onStateChange, handle }: SummaryTabProps) {
  const model = useSummaryModel();
  const availability = useProviderAvailability(REPAIRABLE);
  const { state, generate, stop, remember } = useSummaryStream(meetingId, model.canGenerate);
  // The settings row's repair (the local model's download again) while the model cannot run.
  const repair = model.unusableReason !== null && model.profile ? availability.action(model.profile.provider) : null;
  // A field left out is the meeting's own choice; null is the application default.
  const withRecipe = (recipe?: Partial<Recipe>) =>
    generate({
      profileId: recipe?.profileId === undefined ? model.recipe.profileId : recipe.profileId,
      promptId: recipe?.promptId === undefined ? model.recipe.promptId : recipe.promptId,
    });

  useImperativeHandle(handle, () => ({ generate: withRecipe }));

  const { phase, besideSaved } = state;
  // Reported per phase: the pane may hand a new callback on every render.
  const report = useRef(onStateChange);
  report.current = onStateChange;
  useEffect(() => {
    report.current({
      phase,
      // A failed regenerate leaves the stored summary in view: it is still there to copy and regenerate.
      complete: phase === 'complete' || besideSaved,
      loaded: phase !== 'loading',
      busy: phase === 'streaming' || phase === 'downloading',
    });
  }, [phase, besideSaved]);

  return (
    <div className="mx-auto w-full max-w-2xl px-6 py-5" data-phase={phase}>
      <Content
        state={state}
        hasContent={hasContent}
        modelMissing={model.modelMissing}
        unusableReason={model.unusableReason}
        repair={repair}
        meetingId={meetingId}
        onNavigateToTime={onNavigateToTime}
        remember={remember}
        onGenerate={withRecipe}
        onStop={stop}
      />
    </div>
  );
}

function Content({
  state,
  hasContent,
  modelMissing,
  unusableReason,
  repair,
  meetingId,
  onNavigateToTime,
  remember,
  onGenerate,
  onStop,
}: {
  state: SummaryStreamState;
  hasContent: boolean;
  modelMissing: boolean;
  /** Why the meeting's model cannot summarise now; null when it can. */
  unusableReason: string | null;
  /** What repairs that model (the local model's download again), if anything. */
  repair: ProviderAction | null;
  meetingId: Id;
  onNavigateToTime(seconds: number): void;
  remember(content: string): void;
  onGenerate(recipe?: Partial<Recipe>): void;
  onStop(): void;
}) {
  const { phase } = state;
  if (phase === 'loading') return <Centered><Spinner /></Centered>;
  // A summary back end missing from this build: its refusal is the content.
  if (state.loadError !== null && isPendingCommand(state.loadError) && (phase === 'idle' || phase === 'error'))
    return <ErrorState error={state.loadError} />;
  if (modelMissing && (phase === 'idle' || phase === 'awaiting-model' || phase === 'downloading'))
    return <Centered title="Choose a summary model" body="Pick one for this meeting, or set a default in Settings → Summaries." />;
  // Retrying a run whose model cannot start would only fail again: the repair comes first.
  const retry = repair ? (
    <Button size="sm" disabled={repair.busy} onClick={repair.run}>
      {repair.label}
    </Button>
  ) : (
    <Button size="sm" onClick={() => onGenerate()}>
      Retry
    </Button>
  );
  const saved = (
    <>
      <SummaryEditor
        meetingId={meetingId}
        answer={state.answer}
        thinking={state.thinking}
        onNavigateToTime={onNavigateToTime}
        remember={remember}
      />
      <ThinkingPanel text={state.thinking} thinking={false} />
      <Footer provenance={state.provenance} onGenerate={onGenerate} />
    </>
  );
  switch (phase) {
    case 'idle':
      if (!hasContent) return <Centered title="Nothing was captured to summarise." />;
      // An automatic summary that could not run leaves no trace of its own: the reason is the model's.
      return (
        <Centered title="No summary yet." body={unusableReason}>
          {repair && retry}
        </Centered>
      );
    case 'queued': {
      const [title, body] = QUEUE_TEXT[state.reason];
      return (
        <Centered title={title} body={body}>
          <Spinner />
          {state.reason !== 'summary' && (
            <Button size="sm" onClick={() => onGenerate()}>
              Generate now
            </Button>
          )}
        </Centered>
      );
    }
    case 'awaiting-model':
      return (
        <Centered
          title="Preparing the local model"
          body="Notes will be generated automatically once it's ready, or you can retry manually."
        >
          <Button size="sm" onClick={() => onGenerate()}>
            Retry
          </Button>
        </Centered>
      );
    case 'downloading':
      return (
        <Centered title={downloadTitle(state.downloadFraction)} body={state.downloadMessage}>
          <p className="max-w-md text-xs text-ink-3">This is a one-time download (~2.7 GB). The model runs entirely on your device.</p>
        </Centered>
      );
    case 'error':
      if (state.besideSaved)
        return (
          <>
            <div role="alert" className="mb-4 flex items-start justify-between gap-4 rounded-md border border-line bg-elevated px-4 py-3">
              <div className="space-y-0.5">
                <p className="text-sm font-medium text-ink">Something went wrong</p>
                <p className="text-sm text-ink-3 selectable-text">{state.error}</p>
              </div>
              {!modelMissing && retry}
            </div>
            {saved}
          </>
        );
      return (
        <Centered title="Something went wrong" body={state.error}>
          {!modelMissing && retry}
        </Centered>
      );
    case 'streaming':
      return (
        <>
          <FormatBar editor={null} />
          {state.answer ? (
            <Suspense fallback={<p className="whitespace-pre-wrap text-sm text-ink-2">{state.answer}</p>}>
              <StreamingAnswer answer={state.answer} />
            </Suspense>
          ) : (
            <p className="text-sm text-ink-3">
              {state.preparing ? 'Preparing the local model' : 'Generating notes'}
              <span className="ml-0.5 inline-block w-2 animate-pulse motion-reduce:animate-none">▍</span>
            </p>
          )}
          <div className="mt-4 flex justify-center">
            <Button size="sm" onClick={onStop}>
              <Square size={11} aria-hidden /> Stop generating
            </Button>
          </div>
          <ThinkingPanel text={state.thinking} thinking={state.isThinking} />
        </>
      );
    case 'complete':
      return saved;
  }
}

function Footer({ provenance, onGenerate }: { provenance: Provenance | null; onGenerate(recipe?: Partial<Recipe>): void }) {
  const button = <SummaryButton variant="large" complete onGenerate={onGenerate} />;
  if (!provenance?.profileName) return <div className="mt-6 flex justify-center">{button}</div>;
  return (
    <footer className="mt-6 flex items-center justify-between gap-4 border-t border-line pt-4">
      <div className="space-y-0.5 text-xs text-ink-3">
        {provenance.createdAt !== null && <p>Summarised {relativeTime(provenance.createdAt)}</p>}
        <p>
          {`Model ${provenance.profileName}`}
          {provenance.promptName && `  ·  Prompt ${provenance.promptName}`}
        </p>
        {provenance.cutOff && <p className="text-warn">Cut off: the model ran out of room.</p>}
      </div>
      {button}
    </footer>
  );
}
