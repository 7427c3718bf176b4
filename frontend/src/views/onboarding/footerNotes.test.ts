// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { speechModelsNote, summaryModelNote } from './footerNotes';
import { languageChoice } from './languages';

const english = languageChoice('english', false);
const all = (status: string) => Object.fromEntries(english.models.map((k) => [k, { status }]));

describe('footer notes', () => {
  it.each([
    ['all complete', all('complete'), { text: 'Speech models already downloaded', icon: 'check' }],
    ['one extracting', { ...all('complete'), asr: { status: 'extracting' } }, { text: 'Downloading speech models, about 1.6 GB', icon: 'download' }],
    ['one downloading', { ...all('pending'), vad: { status: 'downloading' } }, { text: 'Downloading speech models, about 1.6 GB', icon: 'download' }],
    ['pending', all('pending'), { text: 'Downloads speech models, about 1.6 GB', icon: 'download' }],
    ['one missing', { ...all('complete'), preview: undefined }, { text: 'Downloads speech models, about 1.6 GB', icon: 'download' }],
  ])('speech models %s', (_, models, note) => {
    expect(speechModelsNote(english, models as never)).toEqual(note);
  });

  it.each([
    ['complete', { llmModel: { status: 'complete' }, llmServer: { status: 'complete' } }, 'Qwen\u00a03.5\u00a0(4B) already downloaded'],
    ['downloading', { llmModel: { status: 'downloading' } }, 'Downloading Qwen\u00a03.5\u00a0(4B), 2.7\u00a0GB'],
    ['not started', {}, 'Downloads Qwen\u00a03.5\u00a0(4B), 2.7\u00a0GB'],
  ])('the built-in model %s keeps its name and size unbroken', (_, models, text) => {
    expect(summaryModelNote('local', models).text).toBe(text);
  });

  it('has nothing to download for any other pick', () => {
    expect(summaryModelNote('claudeCli', {})).toEqual({ text: 'Nothing to download', icon: null });
  });
});
