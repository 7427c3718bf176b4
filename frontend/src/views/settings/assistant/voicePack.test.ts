// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { readVoicePack, voicePackControl, voicePackSentence } from './voicePack';

describe('the voice pack row', () => {
  it.each([
    [null, 'unknown'],
    ['complete', 'downloaded'],
    ['downloading', 'downloading'],
    ['extracting', 'extracting'],
    ['pending', 'queued'],
    ['failed', 'retry'],
    ['skipped', 'download'],
  ] as const)('status %j shows %j', (status, control) => expect(voicePackControl(status)).toBe(control));

  it.each([
    [0, 'Lets the assistant talk. The voice runs on this computer.'],
    // Under half a megabyte rounds to nothing: no size is named.
    [400_000, 'Lets the assistant talk. The voice runs on this computer.'],
    [157_286_400, 'Lets the assistant talk. The voice runs on this computer and needs a 150 MB download.'],
  ])('an archive of %i bytes', (bytes, sentence) => expect(voicePackSentence(bytes)).toBe(sentence));

  // The row's hook selects this from the store: each answer must be the same object while the state stays.
  it('reads an absent pack as skipped and a listed one as the store keeps it', () => {
    expect(readVoicePack({}).status).toBe('skipped');
    expect(readVoicePack({})).toBe(readVoicePack({}));
    const pack = { status: 'downloading', downloadedBytes: 5, totalBytes: 10, zipBytes: 9 };
    expect(readVoicePack({ pocketTts: pack, asr: { ...pack, status: 'complete' } })).toBe(pack);
  });
});
