// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { ASR_OPTIONS, cardAction, optionBytes, optionStatus, showsProgress, type ModelPacks } from './asrOptions';
import { QUIET_AUDIO_FLOOR, ignoresQuietAudio, quietAudioPartial } from './quietAudio';
import { locksSystemChannel, systemLockPartial } from './speakers';
import { acceptedAlias, aliasBadge, aliasPlaceholder, charCount, readTerms, withAliases, withTerm, withoutTerm } from './vocabulary';

const [mixed, english] = ASR_OPTIONS;
const pack = (status: string, downloadedBytes = 0, totalBytes = 0) => ({ status, downloadedBytes, totalBytes });

describe('option status', () => {
  it.each<[string, ModelPacks, string | null]>([
    ['batch complete, preview downloading', { asr: pack('complete'), preview: pack('downloading') }, 'downloading'],
    ['one failed beats one downloading', { asr: pack('failed'), preview: pack('downloading') }, 'failed'],
    ['downloading beats extracting', { asr: pack('extracting'), preview: pack('downloading') }, 'downloading'],
    ['extracting beats pending', { asr: pack('extracting'), preview: pack('pending') }, 'extracting'],
    ['pending beats complete', { asr: pack('pending'), preview: pack('complete') }, 'pending'],
    ['both complete', { asr: pack('complete'), preview: pack('complete') }, 'complete'],
    ['only one pack listed, complete', { asr: pack('complete') }, 'skipped'],
    ['complete and skipped', { asr: pack('complete'), preview: pack('skipped') }, 'skipped'],
    ["neither pack listed (other option's packs only)", { asrMultilingual: pack('complete') }, null],
  ])('%s', (_, packs, status) => expect(optionStatus(packs, english!)).toBe(status));

  it('sums the two packs’ bytes and ignores other packs', () => {
    const packs = { asrMultilingual: pack('complete', 100, 100), previewMultilingual: pack('downloading', 30, 60), vad: pack('downloading', 5, 9) };
    expect(optionBytes(packs, mixed!)).toEqual({ downloaded: 130, total: 160 });
  });
});

describe('card action', () => {
  it.each([
    ['not loaded', undefined, false, { kind: 'text', text: '…' }],
    ['complete and selected', 'complete', true, { kind: 'text', text: 'Selected' }],
    ['complete, not selected', 'complete', false, { kind: 'select' }],
    ['downloading', 'downloading', true, { kind: 'text', text: 'Downloading…' }],
    ['extracting', 'extracting', false, { kind: 'text', text: 'Extracting…' }],
    ['pending', 'pending', false, { kind: 'text', text: 'Queued…' }],
    ['selected but a pack failed', 'failed', true, { kind: 'download', label: 'Retry' }],
    ['no status', null, false, { kind: 'download', label: 'Download' }],
    ['skipped', 'skipped', true, { kind: 'download', label: 'Download' }],
  ] as const)('%s', (_, status, selected, action) => expect(cardAction(status, selected)).toEqual(action));

  it.each([
    ['downloading', true],
    ['extracting', true],
    ['pending', false],
    ['complete', false],
  ] as const)('progress bar while %s: %s', (status, shown) => expect(showsProgress(status)).toBe(shown));
});

describe('vocabulary edits', () => {
  const stored = [
    { text: 'Kubernetes', weight: 2, aliases: ['cube a net ease'], tokenIds: [1, 2], ctcTokenIds: [3] },
    { text: 'Grafana', aliases: null },
  ];

  it('adds a term by its text and keeps every field of the others', () => {
    expect(withTerm(stored, 'Prometheus')).toEqual([...stored, { text: 'Prometheus' }]);
    expect(withoutTerm(stored, 'Grafana')).toEqual([stored[0]]);
  });

  it.each([
    ['adds one', 'Grafana', ['graph Ana'], [{ text: 'Grafana', aliases: ['graph Ana'] }]],
    ['stores an empty list as null', 'Kubernetes', [], [{ ...stored[0], aliases: null }]],
  ])('aliases: %s', (_, term, aliases, changed) => {
    const next = withAliases(stored, term, aliases);
    expect(next.find((t) => t.text === term)).toEqual(changed[0]);
    expect(next).toHaveLength(2);
  });

  const eight = ['one', 'two', 'six', 'ten', 'four', 'five', 'nine', 'eight'];
  it.each([
    ['a new spelling', [], ' kubernetis ', 'kubernetis'],
    ['two characters', [], 'ku', null],
    ['three characters', [], 'kub', 'kub'],
    ['the term in another case', [], 'KUBERNETES', null],
    ['an alias in another case', ['Cube'], 'cube', null],
    ['a ninth alias', eight, 'seven', null],
  ])('alias input: %s', (_, aliases, input, accepted) => expect(acceptedAlias('Kubernetes', aliases, input)).toBe(accepted));

  it.each([
    [0, 'e.g. a wrong spelling you keep seeing…'],
    [3, 'Add another…'],
    [8, 'Up to 8 spellings'],
  ])('placeholder with %s aliases', (n, text) => expect(aliasPlaceholder(n)).toBe(text));

  it('badges a term with its alias count only when it has aliases', () => {
    expect(aliasBadge(stored[0]!)).toBe('+1');
    expect(aliasBadge(stored[1]!)).toBeNull();
  });

  it('counts characters, not UTF-16 units', () => {
    expect(charCount('𝒳𝒴')).toBe(2);
    expect(readTerms([{ text: 'ok' }, { weight: 1 }, null])).toEqual([{ text: 'ok' }]);
  });
});

describe('what the plain controls write', () => {
  it.each([
    ['quiet audio on', quietAudioPartial(true), { vadMinRms: QUIET_AUDIO_FLOOR }],
    ['quiet audio off', quietAudioPartial(false), { vadMinRms: 0 }],
    ['system lock on', systemLockPartial(true), { autoLockSystemMaxParticipants: 1 }],
    ['system lock off', systemLockPartial(false), { autoLockSystemMaxParticipants: 0 }],
  ])('%s', (_, partial, expected) => expect(partial).toEqual(expected));

  it('is −54 dBFS as an RMS level', () => expect(QUIET_AUDIO_FLOOR).toBeCloseTo(0.0019953, 7));

  it.each([
    [0, false],
    [QUIET_AUDIO_FLOOR, true],
    [undefined, false],
  ])('vadMinRms %s shows the quiet-audio toggle %s', (value, on) => expect(ignoresQuietAudio(value)).toBe(on));

  it.each([
    [3, true],
    [1, true],
    [0, false],
    [null, false],
  ])('a stored participant limit of %s shows the lock %s', (value, on) => expect(locksSystemChannel(value)).toBe(on));
});
