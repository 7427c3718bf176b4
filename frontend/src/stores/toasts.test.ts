// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBackend, settle } from './testing/fakeBackend';
import { declinedToast, learnedToast, learningOutcomeToast, type LearnedEntry } from './voicePrintToasts';

async function freshToasts() {
  vi.resetModules();
  return import('./toastStore');
}

describe('toast store', () => {
  it('drops an unkeyed toast whose title is showing; a keyed one replaces its predecessor', async () => {
    const { useToastStore, addToast } = await freshToasts();
    expect(addToast('info', 'Saved')).not.toBeNull();
    expect(addToast('error', 'Saved', 'again')).toBeNull();
    addToast('info', 'Step 1', undefined, { key: 'k' });
    addToast('info', 'Step 2', undefined, { key: 'k' });
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(['Saved', 'Step 2']);
  });

  it('keeps the last five; durations depend on actions', async () => {
    const { useToastStore, addToast } = await freshToasts();
    for (let i = 1; i <= 7; i++) addToast('info', `T${i}`, undefined, i === 7 ? { actions: [{ label: 'Undo', action() {} }] } : {});
    const toasts = useToastStore.getState().toasts;
    expect(toasts.map((t) => t.title)).toEqual(['T3', 'T4', 'T5', 'T6', 'T7']);
    expect(toasts.map((t) => t.duration)).toEqual([8000, 8000, 8000, 8000, 15000]);
    useToastStore.getState().removeToast(toasts[0]!.id);
    expect(useToastStore.getState().toasts).toHaveLength(4);
  });
});

const entry = (speakerId: string, over: Partial<LearnedEntry> = {}): LearnedEntry => ({
  speakerId,
  speakerLabel: null,
  unclear: false,
  automatic: false,
  meetingId: 'm1',
  ...over,
});

describe('voice print wording', () => {
  const names = { userSpeakerId: 'me', labelOf: (id: string) => ({ s2: 'Bo' })[id] ?? null };

  it.each<[string, LearnedEntry[], string, string]>([
    ['the user', [entry('me')], 'Learned your voice print', 'vorma will recognise you in future meetings.'],
    [
      'an unclear other',
      [entry('s1', { speakerLabel: ' Ada ', unclear: true })],
      'Learned a voice print for Ada',
      "The voice clip wasn't very clear. Assign another of their lines to help recognise them.",
    ],
    ['an unnamed other', [entry('s9')], 'Learned a voice print for this speaker', 'vorma will recognise them in future meetings.'],
    ['two, user first', [entry('s1', { speakerLabel: 'Ada' }), entry('me')], 'Learned voice prints for you and Ada', 'vorma will recognise these voices in future meetings.'],
    ['three, cached label', [entry('s1', { speakerLabel: 'Ada' }), entry('s2'), entry('s1'), entry('me')], 'Learned voice prints for you, Ada and Bo', 'vorma will recognise these voices in future meetings.'],
    ['one unknown', [entry('s1', { speakerLabel: 'Ada' }), entry('s9')], 'Learned voice prints for 2 people', 'vorma will recognise these voices in future meetings.'],
    ['four', [entry('a', { speakerLabel: 'A' }), entry('b', { speakerLabel: 'B' }), entry('c', { speakerLabel: 'C' }), entry('d', { speakerLabel: 'D' })], 'Learned voice prints for 4 people', 'vorma will recognise these voices in future meetings.'],
  ])('%s', (_, entries, title, message) => {
    expect(learnedToast(entries, names)).toMatchObject({ title, message });
  });

  it('is a warning only when every clip was unclear', () => {
    expect(learnedToast([entry('a', { unclear: true }), entry('b')], names)?.level).toBe('success');
    expect(learnedToast([entry('a', { unclear: true }), entry('b', { unclear: true })], names)).toMatchObject({
      level: 'warning',
      message: "The voice clips weren't very clear. Assign more lines to help recognise these voices.",
    });
  });

  it.each([
    ['me', 'too_similar', 'No voice print saved for you', "Your voice sounded too close to another saved speaker, so vorma didn't save a voice print from this meeting. You can add one from your profile."],
    ['s1', 'no_dominant_voice', 'No voice print saved for Ada', "vorma couldn't confidently pick out one voice on their channel, so it didn't save a voice print from this meeting. You can add one from their profile."],
    ['s9', 'no_usable_audio', 'No voice print saved for this speaker', "vorma couldn't save a clean clip of their voice from this meeting. You can add one from their profile."],
  ])('declined for %s (%s)', (speakerId, reason, title, message) => {
    const label = speakerId === 's1' ? ' Ada ' : '  ';
    expect(declinedToast({ speakerId, speakerLabel: label, reason }, 'me')).toEqual({ level: 'info', title, message });
  });

  it('suggests learning a voice only for a first, too short clip', () => {
    expect(learningOutcomeToast({ speakerHadRefsBefore: false, voiceRefAction: 'skipped_too_short', minRequiredSeconds: 4.2 })).toEqual({
      level: 'info',
      title: 'Want to learn this voice?',
      message: 'Assign 5s or more of clean speech to learn this voice print.',
    });
    expect(learningOutcomeToast({ speakerHadRefsBefore: true, voiceRefAction: 'skipped_too_short', minRequiredSeconds: 4 })).toBeNull();
    expect(learningOutcomeToast({ speakerHadRefsBefore: false, voiceRefAction: 'created', minRequiredSeconds: 4 })).toBeNull();
  });
});

describe('shell toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function fresh(answers: Record<string, unknown> = {}) {
    vi.resetModules();
    const toasts = await import('./toastStore');
    const engine = await import('./engineStore');
    const { initShellToasts } = await import('./shellToasts');
    const backend = fakeBackend(answers);
    let loaded!: () => void;
    const userLoaded = new Promise<void>((r) => (loaded = r));
    initShellToasts(backend, { isMainWindow: true, userSpeakerId: () => 'me', whenUserSpeakerLoaded: () => userLoaded });
    await settle();
    return { backend, engine, loaded, shown: () => toasts.useToastStore.getState().toasts };
  }

  it('three voice prints within 1.5 s give one toast', async () => {
    const { backend, shown } = await fresh();
    for (const [id, label] of [['a', 'Ada'], ['b', 'Bo'], ['c', 'Cy']]) {
      backend.emit('voice_reference:created', { speakerId: id, speakerLabel: label, unclear: false, automatic: false, meetingId: 'm0' });
      vi.advanceTimersByTime(1000);
    }
    expect(shown()).toHaveLength(0);
    vi.advanceTimersByTime(500);
    expect(shown()).toMatchObject([{ title: 'Learned voice prints for Ada, Bo and Cy', key: 'voice-print-learning', level: 'success' }]);
  });

  it('an automatic print during a recording is announced after it ends', async () => {
    const { backend, engine, shown } = await fresh();
    const dispatch = engine.useEngineStore.getState().dispatch;
    dispatch({ type: 'sessionStarted', meetingId: 'm1', startedAt: 0, isResume: false });
    backend.emit('voice_reference:created', { speakerId: 'a', speakerLabel: 'Ada', unclear: false, automatic: true, meetingId: 'm1' });
    vi.advanceTimersByTime(10_000);
    expect(shown()).toHaveLength(0);
    dispatch({ type: 'sessionStopped', meetingId: 'm1' });
    vi.advanceTimersByTime(1_500);
    expect(shown()).toMatchObject([{ title: 'Learned a voice print for Ada' }]);
  });

  it('a new recording shows the collection at once', async () => {
    const { backend, engine, shown } = await fresh();
    backend.emit('voice_reference:created', { speakerId: 'me', unclear: true, automatic: false, meetingId: 'm0' });
    engine.useEngineStore.getState().dispatch({ type: 'sessionStarted', meetingId: 'm1', startedAt: 0, isResume: false });
    expect(shown()).toMatchObject([{ title: 'Learned your voice print', level: 'warning' }]);
  });

  it('drains parked receipts once registered, after the user speaker loads', async () => {
    const { backend, loaded, shown } = await fresh({
      drain_enrol_receipts: [
        { kind: 'created', speakerId: 'a', speakerLabel: 'Ada', unclear: false, automatic: true, meetingId: 'm1' },
        { kind: 'declined', speakerId: 'me', speakerLabel: 'Me', reason: 'no_usable_audio' },
      ],
    });
    expect(backend.calls.filter((c) => c.command === 'drain_enrol_receipts')).toHaveLength(1);
    expect(shown()).toHaveLength(0);
    loaded();
    await settle();
    expect(shown().map((t) => t.title)).toEqual(['Learned a voice print for Ada', 'No voice print saved for you']);
    expect(shown()[0]!.key).toBeUndefined();
  });

  it.each([
    ['import:queued', { queued: 1, skipped: 0 }, 'Importing 1 file', undefined],
    ['import:queued', { queued: 3, skipped: 1 }, 'Importing 3 files', '1 unsupported file skipped'],
    ['import:queued', { queued: 2, skipped: 4 }, 'Importing 2 files', '4 unsupported files skipped'],
    ['actions:failed', { actionName: 'Slack', error: 'timeout', attempts: 0 }, 'Slack failed', 'timeout'],
    ['actions:failed', { actionName: 'Slack', error: 'timeout', attempts: 1 }, 'Slack failed', 'timeout (after 1 attempt)'],
    ['actions:failed', { actionName: 'Hook', error: '500', attempts: 3 }, 'Hook failed', '500 (after 3 attempts)'],
    ['import:error', { message: 'bad codec' }, 'Import failed', 'bad codec'],
    ['import:rejected', { message: 'not audio' }, "Can't import that", 'not audio'],
    ['import:blocked-record', null, "Recording didn't start", 'A file is importing'],
    ['sync:recording-queued', { name: 'Phone' }, 'Importing a recording from Phone', undefined],
  ])('%s %j', async (event, payload, title, message) => {
    const { backend, shown } = await fresh();
    backend.emit(event, payload);
    expect(shown()).toHaveLength(1);
    expect(shown()[0]!.title).toBe(title);
    expect(shown()[0]!.message).toBe(message);
  });
});
