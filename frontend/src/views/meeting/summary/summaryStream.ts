// The summary tab's stream of one meeting: the stored summary, the run being
// generated token by token, the queue's wait and the local model's
// preparation, as one state that events and command answers move. Events and
// answers arrive in any order: a run counter drops answers an newer run has
// overtaken, a token queue covers the window before the first load, and the
// set of known contents keeps the view's own saves from resetting the editor.
//
//   const stream = new SummaryStream(meetingId, deps); stream.start(); stream.generate(recipe);
import { errorText } from '../../../bridge/pending';
import type { Id } from '../types';
import { field, meetingOf, readReason, type WaitReason } from './llmEvents';
import type { Recipe } from './recipe';
import { startsWithThinking, ThinkingParser, withThinking } from './thinking';

export type SummaryPhase = 'loading' | 'idle' | 'awaiting-model' | 'downloading' | 'streaming' | 'complete' | 'error' | 'queued';

export interface Provenance {
  profileName: string | null;
  promptName: string | null;
  createdAt: number | null;
  cutOff: boolean;
}

export interface SavedSummary {
  content: string;
  generatedByProfileName?: string | null;
  generatedByPromptName?: string | null;
  createdAt?: number | null;
  cutOff?: boolean;
}

export interface SummarySnapshot {
  inFlight: string | null;
  saved: SavedSummary | null;
  queued: WaitReason | null;
}

export interface SummaryStreamState {
  phase: SummaryPhase;
  reason: WaitReason;
  thinking: string;
  answer: string;
  isThinking: boolean;
  error: string | null;
  downloadMessage: string | null;
  downloadFraction: number;
  preparing: boolean;
  provenance: Provenance | null;
  /** The error stands beside the stored summary, which stays shown (a failed regenerate). */
  besideSaved: boolean;
  run: number;
  /** Why the first load failed (a back end missing in this build shows as such). */
  loadError: unknown;
}

/** The llm commands and events the stream uses (the bridge's `llm` namespace fits). */
export interface SummaryLlm {
  summarize(meetingId: Id, profileId?: Id | null, promptId?: Id | null, persistRecipe?: boolean): Promise<unknown>;
  cancel(meetingId: Id): void;
  summarySnapshot(meetingId: Id): Promise<unknown>;
  onStarted(cb: (p: unknown) => void): () => void;
  onToken(cb: (p: unknown) => void): () => void;
  onComplete(cb: (p: unknown) => void): () => void;
  onError(cb: (p: unknown) => void): () => void;
  onCancelled(cb: (p: unknown) => void): () => void;
  onModelProgress(cb: (p: unknown) => void): () => void;
  onAutoSummarizeStarted(cb: (p: unknown) => void): () => void;
  onSummaryQueued(cb: (p: unknown) => void): () => void;
  onAutoSummarizeSkipped(cb: (p: unknown) => void): () => void;
}

export interface SummaryStreamDeps {
  llm: SummaryLlm;
  /** Writes a loaded snapshot into the query cache. */
  cache(snapshot: SummarySnapshot): void;
  onChange(state: SummaryStreamState): void;
  /** Whether generation can start with the recipe (a model resolves or the recipe names one). */
  canGenerate(recipe: Recipe): boolean;
}

const BUSY: ReadonlySet<SummaryPhase> = new Set(['streaming', 'complete', 'error', 'queued']);
const RESTING: ReadonlySet<SummaryPhase> = new Set(['loading', 'idle', 'awaiting-model', 'downloading']);

export function readSnapshot(value: unknown): SummarySnapshot {
  const saved = field<unknown>(value, 'saved');
  const inFlight = field<unknown>(value, 'inFlight');
  return {
    inFlight: typeof inFlight === 'string' ? inFlight : null,
    saved: saved && typeof (saved as SavedSummary).content === 'string' ? (saved as SavedSummary) : null,
    queued: readReason(field(value, 'queued')),
  };
}

export function provenanceOf(saved: SavedSummary): Provenance {
  return {
    profileName: saved.generatedByProfileName ?? null,
    promptName: saved.generatedByPromptName ?? null,
    createdAt: saved.createdAt ?? null,
    cutOff: saved.cutOff === true,
  };
}

export const initialStreamState = (): SummaryStreamState => ({
  phase: 'loading',
  reason: 'summary',
  thinking: '',
  answer: '',
  isThinking: false,
  error: null,
  downloadMessage: null,
  downloadFraction: 0,
  preparing: false,
  provenance: null,
  besideSaved: false,
  run: 0,
  loadError: null,
});

/**
 * The part of the queued tokens that the in-flight text does not hold yet. The
 * queue may start before or after the moment the back end read the text, so
 * the longest end of the text that begins the queue is taken as already shown.
 */
export function unseenTail(inFlight: string, queued: string): string {
  for (let overlap = Math.min(inFlight.length, queued.length); overlap > 0; overlap--) {
    if (inFlight.endsWith(queued.slice(0, overlap))) return queued.slice(overlap);
  }
  return queued;
}

export class SummaryStream {
  private state = initialStreamState();
  private parser = new ThinkingParser();
  /** Tokens received before the first load finished; null once it has. */
  private tokenQueue: string[] | null = [];
  private known = new Set<string>();
  private alive = false;
  private stops: (() => void)[] = [];
  // What happened while the first load was on its way.
  private endedDuringLoad = false;
  private queuedDuringLoad = false;
  private errorDuringLoad = false;
  private liveDuringLoad = false;

  constructor(
    private readonly meetingId: Id,
    private readonly deps: SummaryStreamDeps,
  ) {}

  get current(): SummaryStreamState {
    return this.state;
  }

  get loaded(): boolean {
    return this.tokenQueue === null;
  }

  /** Whether this view wrote or loaded the content (its own echo must not reset the editor). */
  knows(content: string): boolean {
    return this.known.has(content);
  }

  remember(content: string): void {
    this.known.add(content);
  }

  start(): void {
    this.alive = true;
    const { llm } = this.deps;
    const mine = (fn: (p: unknown) => void) => (p: unknown) => {
      if (this.alive && meetingOf(p) === this.meetingId) fn(p);
    };
    this.stops = [
      llm.onAutoSummarizeStarted(mine(() => this.startLiveRun())),
      llm.onStarted(
        mine((p) => {
          if (field(p, 'metadataOnly') !== true && this.state.phase !== 'streaming') this.startLiveRun();
        }),
      ),
      llm.onToken(mine((p) => this.token(String(field(p, 'token') ?? '')))),
      llm.onSummaryQueued(mine((p) => this.queuedNotice(readReason(field(p, 'reason')) ?? 'summary'))),
      llm.onAutoSummarizeSkipped(
        mine(() => {
          this.endedDuringLoad = true;
          if (this.state.phase === 'streaming' || this.state.phase === 'queued') this.set({ phase: 'idle' });
        }),
      ),
      llm.onComplete(mine(() => this.completed())),
      llm.onError(mine((p) => this.failed(String(field(p, 'error') ?? '')))),
      llm.onCancelled(mine(() => this.cancelled())),
      llm.onModelProgress((p) => {
        const id = meetingOf(p);
        if (this.alive && (id === this.meetingId || id === '*')) this.modelProgress(field(p, 'progress'));
      }),
    ];
    llm.summarySnapshot(this.meetingId).then(
      (value) => this.loadDone(readSnapshot(value)),
      (error: unknown) => {
        if (!this.alive) return;
        console.error('[useSummaryStream] Failed to load summary:', error);
        this.set({ loadError: error, ...(this.state.phase === 'loading' ? { phase: 'idle' as const } : {}) });
        this.finishLoad();
      },
    );
  }

  stop(): void {
    this.alive = false;
    for (const stop of this.stops) stop();
    this.stops = [];
  }

  generate(recipe: Recipe): void {
    if (!this.deps.canGenerate(recipe)) return;
    this.startLiveRun();
    const run = this.state.run;
    this.deps.llm
      .summarize(this.meetingId, recipe.profileId ?? undefined, recipe.promptId ?? undefined, true)
      .catch((error: unknown) => {
        console.error('[useSummaryStream] summarize failed:', error);
        if (this.alive && run === this.state.run) this.failed(errorText(error));
      });
  }

  /** Stops the run: cancels it without waiting and shows what is stored. */
  stopRun(): void {
    this.set({ run: this.state.run + 1, preparing: false });
    this.deps.llm.cancel(this.meetingId);
    this.refetchAfterCancel();
  }

  /** A change of the cached snapshot (a refetch, another device). */
  cacheChanged(snapshot: SummarySnapshot): void {
    if (!this.alive || !this.loaded || this.state.phase === 'streaming') return;
    const saved = snapshot.saved;
    if (!saved) {
      if (this.state.besideSaved) {
        this.known.clear();
        this.set(this.cleared());
        return;
      }
      if (this.state.phase !== 'complete') return;
      this.known.clear();
      this.parser = new ThinkingParser();
      if (snapshot.queued) this.set({ ...this.cleared(), reason: snapshot.queued, phase: 'queued' });
      else this.set({ ...this.cleared(), phase: 'idle' });
      return;
    }
    if (this.known.has(saved.content)) {
      this.set({ provenance: provenanceOf(saved) });
      return;
    }
    this.known.add(saved.content);
    this.showSaved(saved.content, saved);
  }

  private set(patch: Partial<SummaryStreamState>): void {
    this.state = { ...this.state, ...patch };
    this.deps.onChange(this.state);
  }

  private cleared(): Partial<SummaryStreamState> {
    return { thinking: '', answer: '', isThinking: false, provenance: null, besideSaved: false };
  }

  private texts(): Partial<SummaryStreamState> {
    return { thinking: this.parser.thinking, answer: this.parser.answer, isThinking: this.parser.isThinking };
  }

  private startLiveRun(): void {
    if (!this.loaded) {
      this.liveDuringLoad = true;
      this.tokenQueue = [];
    }
    this.parser = new ThinkingParser();
    this.set({ ...this.cleared(), run: this.state.run + 1, error: null, phase: 'streaming' });
  }

  private token(token: string): void {
    if (this.tokenQueue) {
      this.tokenQueue.push(token);
      return;
    }
    if (this.state.phase !== 'streaming') return;
    this.parser.append(token);
    this.set({ preparing: false, ...this.texts() });
  }

  private queuedNotice(reason: WaitReason): void {
    if (!this.loaded) this.queuedDuringLoad = true;
    if (this.state.phase === 'streaming') {
      this.parser = new ThinkingParser();
      this.set({ ...this.cleared(), reason, preparing: false, phase: 'queued' });
    } else if (RESTING.has(this.state.phase)) this.set({ reason, phase: 'queued' });
    else this.set({ reason });
  }

  private showSaved(content: string, saved: SavedSummary): void {
    this.parser = new ThinkingParser(content);
    this.set({ ...this.texts(), isThinking: false, provenance: provenanceOf(saved), besideSaved: false, phase: 'complete' });
  }

  /** Keeps the error and shows the stored summary under it. */
  private showSavedBesideError(saved: SavedSummary): void {
    this.known.add(saved.content);
    this.parser = new ThinkingParser(saved.content);
    this.set({ ...this.texts(), isThinking: false, provenance: provenanceOf(saved), besideSaved: true });
  }

  private completed(): void {
    if (!this.loaded) this.endedDuringLoad = true;
    const run = this.state.run;
    const streamedThinking = this.parser.thinking;
    this.deps.llm.summarySnapshot(this.meetingId).then(
      (value) => {
        if (!this.alive || run !== this.state.run) return;
        const snapshot = readSnapshot(value);
        const saved = snapshot.saved;
        if (saved) {
          // Some back ends store the answer alone; the reasoning seen while streaming is kept with it.
          const content =
            streamedThinking && !startsWithThinking(saved.content) ? withThinking(streamedThinking, saved.content) : saved.content;
          this.known.add(saved.content);
          this.known.add(content);
          this.deps.cache(snapshot);
          this.showSaved(content, saved);
        } else this.set({ phase: 'complete', isThinking: false });
      },
      (error: unknown) => {
        if (!this.alive || run !== this.state.run) return;
        console.error('[useSummaryStream] re-fetch on complete failed:', error);
        this.set({ phase: 'complete', isThinking: false });
      },
    );
  }

  private failed(error: string): void {
    if (!this.loaded) this.errorDuringLoad = true;
    this.parser = new ThinkingParser();
    this.set({ ...this.cleared(), error, preparing: false, phase: 'error' });
    if (this.loaded) this.refetchAfterError();
  }

  // A failed run (a regenerate) leaves the stored summary as it was: it stays in view.
  private refetchAfterError(): void {
    const run = this.state.run;
    this.deps.llm.summarySnapshot(this.meetingId).then(
      (value) => {
        if (!this.alive || run !== this.state.run || this.state.phase !== 'error') return;
        const snapshot = readSnapshot(value);
        if (!snapshot.saved) return;
        this.deps.cache(snapshot);
        this.showSavedBesideError(snapshot.saved);
      },
      (error: unknown) => console.error('[useSummaryStream] re-fetch on error failed:', error),
    );
  }

  private cancelled(): void {
    if (!this.loaded) this.endedDuringLoad = true;
    this.set({ preparing: false });
    this.refetchAfterCancel();
  }

  private refetchAfterCancel(): void {
    const run = this.state.run;
    const rest = () => {
      if (this.state.phase === 'streaming' || this.state.phase === 'queued') this.set({ phase: 'idle', isThinking: false });
    };
    this.deps.llm.summarySnapshot(this.meetingId).then(
      (value) => {
        if (!this.alive || run !== this.state.run) return;
        const snapshot = readSnapshot(value);
        if (snapshot.saved) {
          this.known.add(snapshot.saved.content);
          this.deps.cache(snapshot);
          this.showSaved(snapshot.saved.content, snapshot.saved);
        } else rest();
      },
      (error: unknown) => {
        if (!this.alive || run !== this.state.run) return;
        console.error('[useSummaryStream] re-fetch on cancel failed:', error);
        rest();
      },
    );
  }

  private modelProgress(progress: unknown): void {
    const status = field<string>(progress, 'status');
    const phase = this.state.phase;
    if (status === 'downloading') {
      const fraction = Number(field(progress, 'progress'));
      this.set({
        preparing: true,
        downloadMessage: field<string>(progress, 'message') ?? null,
        downloadFraction: Number.isFinite(fraction) ? fraction : 0,
        ...(BUSY.has(phase) ? {} : { phase: 'downloading' }),
      });
    } else if (status === 'loading') {
      this.set({ preparing: true, ...(BUSY.has(phase) ? {} : { phase: 'awaiting-model' }) });
    } else if (status === 'complete') {
      this.set({ preparing: false, ...(phase === 'downloading' || phase === 'awaiting-model' ? { phase: 'idle' } : {}) });
    } else if (status === 'error') {
      this.set({ preparing: false, ...(phase === 'awaiting-model' ? { phase: 'idle' } : {}) });
    }
  }

  private loadDone(snapshot: SummarySnapshot): void {
    if (!this.alive) return;
    this.deps.cache(snapshot);
    if (snapshot.saved) this.known.add(snapshot.saved.content);
    const queued = this.tokenQueue ?? [];
    if (snapshot.inFlight !== null && !this.endedDuringLoad && !this.queuedDuringLoad && !this.liveDuringLoad) {
      this.parser = new ThinkingParser(snapshot.inFlight);
      this.parser.append(unseenTail(snapshot.inFlight, queued.join('')));
      this.set({ ...this.texts(), phase: 'streaming' });
    } else if (snapshot.saved && !this.liveDuringLoad && !this.errorDuringLoad) {
      this.showSaved(snapshot.saved.content, snapshot.saved);
    } else if (snapshot.saved && !this.liveDuringLoad && this.state.phase === 'error') {
      this.showSavedBesideError(snapshot.saved);
    } else {
      if (snapshot.queued) {
        this.set({ reason: snapshot.queued, ...(RESTING.has(this.state.phase) ? { phase: 'queued' as const } : {}) });
      }
      if (this.state.phase === 'loading') this.set({ phase: 'idle' });
    }
    this.finishLoad();
  }

  private finishLoad(): void {
    const queued = this.tokenQueue ?? [];
    this.tokenQueue = null;
    // Tokens of a run that started during the load belong to that run.
    if (this.liveDuringLoad && queued.length && this.state.phase === 'streaming') {
      this.parser.append(queued.join(''));
      this.set(this.texts());
    }
    // Re-announce so that the view sees `loaded` (the cached snapshot is followed from now on).
    this.set({});
  }
}
