// The toasts the shell raises itself from back-end events: imports, failed
// post-meeting actions and the voice-print notices.
//   initShellToasts(backend, { isMainWindow: true, userSpeaker })

import { isRecord, listenQuietly, num, singleStart, str, type Backend } from './backend';
import { useEngineStore } from './engineStore';
import { addToast } from './toastStore';
import {
  declinedToast,
  learnedEntryOf,
  learnedToast,
  learningOutcomeToast,
  type LearnedEntry,
  type ToastText,
} from './voicePrintToasts';

/** Quiet time after the last learned voice print before its toast is shown. */
export const VOICE_PRINT_QUIET_MS = 1_500;

export interface ShellToastOptions {
  /** Enrolment receipts are drained by the main window only. */
  isMainWindow?: boolean;
  /** The user's own speaker and the cached speaker labels. */
  userSpeakerId?: () => string | null;
  labelOf?: (speakerId: string) => string | null | undefined;
  /** Resolves once the user's own speaker has been loaded. */
  whenUserSpeakerLoaded?: () => Promise<void>;
}

const show = (t: ToastText | null, key?: string) => {
  if (!t) return;
  const options: { key?: string; icon?: string } = {};
  if (key !== undefined) options.key = key;
  if (t.icon !== undefined) options.icon = t.icon;
  addToast(t.level, t.title, t.message, options);
};

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function importQueuedToast(p: unknown): ToastText | null {
  if (!isRecord(p)) return null;
  const queued = num(p.queued) ?? 0;
  const skipped = num(p.skipped) ?? 0;
  const t: ToastText = { level: 'info', title: `Importing ${plural(queued, 'file')}` };
  if (skipped > 0) t.message = `${plural(skipped, 'unsupported file')} skipped`;
  return t;
}

export function actionFailedToast(p: unknown): ToastText | null {
  if (!isRecord(p)) return null;
  const attempts = num(p.attempts) ?? 0;
  let message = str(p.error) ?? '';
  if (attempts > 0) message += ` (after ${plural(attempts, 'attempt')})`;
  return { level: 'error', title: `${str(p.actionName) ?? 'Action'} failed`, message };
}

/**
 * Collects learned voice prints into one toast after a quiet time; automatic
 * prints of the meeting being recorded wait until the recording ends.
 */
export class VoicePrintCollector {
  private collected: LearnedEntry[] = [];
  private held: LearnedEntry[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly activeMeetingId: () => string | null,
    private readonly flushTo: (entries: LearnedEntry[]) => void,
  ) {}

  add(entry: LearnedEntry) {
    const active = this.activeMeetingId();
    if (entry.automatic && active !== null && entry.meetingId === active) {
      this.held.push(entry);
      return;
    }
    this.collected.push(entry);
    this.restart();
  }

  activeMeetingChanged(active: string | null) {
    if (active === null) {
      if (this.held.length === 0) return;
      this.collected.push(...this.held);
      this.held = [];
      this.restart();
    } else if (this.timer !== null) {
      this.flush();
    }
  }

  private restart() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), VOICE_PRINT_QUIET_MS);
  }

  private flush() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const entries = this.collected;
    this.collected = [];
    if (entries.length > 0) this.flushTo(entries);
  }
}

const start = singleStart('initShellToasts');

export function initShellToasts(b: Backend, options: ShellToastOptions = {}): void {
  start();
  const userSpeakerId = () => options.userSpeakerId?.() ?? null;
  const names = () => {
    const n: { userSpeakerId: string | null; labelOf?: (id: string) => string | null | undefined } = {
      userSpeakerId: userSpeakerId(),
    };
    if (options.labelOf) n.labelOf = options.labelOf;
    return n;
  };

  void listenQuietly(b, 'import:error', (p) =>
    addToast('error', 'Import failed', isRecord(p) ? (str(p.message) ?? undefined) : (str(p) ?? undefined)),
  );
  void listenQuietly(b, 'import:rejected', (p) =>
    addToast('error', "Can't import that", isRecord(p) ? (str(p.message) ?? undefined) : (str(p) ?? undefined)),
  );
  void listenQuietly(b, 'import:blocked-record', () =>
    addToast('info', "Recording didn't start", 'A file is importing'),
  );
  void listenQuietly(b, 'sync:recording-queued', (p) =>
    addToast('info', `Importing a recording from ${isRecord(p) ? (str(p.name) ?? '') : ''}`),
  );
  void listenQuietly(b, 'import:queued', (p) => show(importQueuedToast(p)));
  void listenQuietly(b, 'actions:failed', (p) => show(actionFailedToast(p)));

  void listenQuietly(b, 'voice_reference:learning_outcome', (p) => show(learningOutcomeToast(p)));
  void listenQuietly(b, 'voice_reference:enrol_declined', (p) => show(declinedToast(p, userSpeakerId())));

  const collector = new VoicePrintCollector(
    () => useEngineStore.getState().activeMeetingId,
    (entries) => show(learnedToast(entries, names()), 'voice-print-learning'),
  );
  let active = useEngineStore.getState().activeMeetingId;
  useEngineStore.subscribe((s) => {
    if (s.activeMeetingId === active) return;
    active = s.activeMeetingId;
    collector.activeMeetingChanged(active);
  });
  void listenQuietly(b, 'voice_reference:created', (p) => {
    const entry = learnedEntryOf(p);
    if (entry) collector.add(entry);
  });

  if (options.isMainWindow) {
    const drain = () => {
      b.invoke('drain_enrol_receipts')
        .then(async (receipts) => {
          if (!Array.isArray(receipts) || receipts.length === 0) return;
          await options.whenUserSpeakerLoaded?.();
          const created = receipts
            .filter((r) => isRecord(r) && r.kind === 'created')
            .map(learnedEntryOf)
            .filter((e): e is LearnedEntry => e !== null);
          show(learnedToast(created, names()));
          for (const r of receipts)
            if (isRecord(r) && r.kind === 'declined') show(declinedToast(r, userSpeakerId()));
        })
        .catch(() => {});
    };
    void listenQuietly(b, 'voice_reference:receipts_parked', drain).then((unlisten) => {
      if (unlisten !== null) drain();
    });
  }
}
