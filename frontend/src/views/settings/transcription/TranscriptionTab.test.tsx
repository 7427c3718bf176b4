import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { readDownloadState, useDownloadStore } from '../../../components/health/downloads';
import { deferred, flush, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import type { Settings } from '../../../stores/settingsStore';
import { useToastStore } from '../../../stores/toastStore';
import { SpeakersTab } from '../tabs/SpeakersTab';
import { TranscriptionTab } from '../tabs/TranscriptionTab';
import { AliasEditor } from './AliasEditor';
import { QUIET_AUDIO_FLOOR } from './quietAudio';

const MB = 1_048_576;
const pack = (status: string, downloadedBytes = 0, totalBytes = 0) => ({ status, downloadedBytes, totalBytes });
const STATE = {
  phase: { status: 'complete' },
  downloadedBytes: 0,
  totalBytes: 0,
  models: { asrMultilingual: pack('complete'), previewMultilingual: pack('complete'), asr: pack('failed') },
};
const STORED = [{ text: 'Kubernetes', weight: 2, aliases: ['cube a net ease'], tokenIds: [7] }, { text: 'Grafana' }];

const base: Answers = {
  db_list_global_vocabulary: STORED,
  db_set_global_vocabulary: ({ terms }) => terms,
  download_alternate_asr: null,
};

beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(() => {
  cleanup();
  useDownloadStore.setState({ state: null });
  vi.restoreAllMocks();
});

const showDownloads = (state: unknown) => act(() => useDownloadStore.setState({ state: readDownloadState(state) }));

/** `download` null leaves the download state unknown. */
async function open(settings: Settings = { asrModelVersion: 'v3', vocabularyBoostEnabled: true }, answers: Answers = {}, download: unknown = STATE) {
  showDownloads(download);
  const update = vi.fn();
  const page = renderInPage(<TranscriptionTab settings={settings} update={update} reset={vi.fn()} />, { ...base, ...answers });
  await act(flush);
  return { page, update };
}

const card = (value: string) => within(screen.getByTestId(`asr-card-${value}`));
const chipInput = () => screen.getByRole('textbox', { name: 'Vocabulary' }) as HTMLInputElement;
async function addWord(text: string) {
  fireEvent.change(chipInput(), { target: { value: text } });
  fireEvent.keyDown(chipInput(), { key: 'Enter' });
  await act(flush);
}

describe('recognition option cards', () => {
  it('show each option’s state: selected, retry, download', async () => {
    await open();
    expect(card('v3').getByText('Selected')).toBeTruthy();
    expect(card('v2').getByRole('button', { name: 'Retry' })).toBeTruthy();
    expect(card('fast').getByRole('button', { name: 'Download' })).toBeTruthy();
  });

  it('show "…" until the download state arrives', async () => {
    await open(undefined, {}, null);
    expect(card('v2').getByText('…')).toBeTruthy();
  });

  it('follow the download state with the summed bytes while downloading', async () => {
    await open();
    showDownloads({
      ...STATE,
      models: { ...STATE.models, asr: pack('complete', 40 * MB, 40 * MB), preview: pack('downloading', 10 * MB, 60 * MB) },
    });
    expect(card('v2').getByText('Downloading…')).toBeTruthy();
    expect(card('v2').getByText('50 / 100 MB (50%)')).toBeTruthy();
    showDownloads({ ...STATE, models: { asr: pack('complete'), preview: pack('extracting', 60 * MB, 60 * MB) } });
    expect(card('v2').getByText('Extracting…')).toBeTruthy();
    expect(card('v2').getByRole('progressbar')).toBeTruthy();
    expect(card('v2').queryByText(/MB/)).toBeNull();
  });

  it('select a complete option, and start a download or a retry', async () => {
    const { page, update } = await open({ asrModelVersion: 'v2' });
    fireEvent.click(card('v3').getByRole('button', { name: 'Select' }));
    fireEvent.click(card('v2').getByRole('button', { name: 'Retry' }));
    fireEvent.click(card('fast').getByRole('button', { name: 'Download' }));
    await act(flush);
    expect(update.mock.calls).toEqual([[{ asrModelVersion: 'v3' }]]);
    expect(page.callsOf('download_alternate_asr')).toEqual([{ version: 'v2' }, { version: 'fast' }]);
  });

  it('toast a download that cannot start, naming the option', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(undefined, { download_alternate_asr: new Error('disk full') });
    fireEvent.click(card('fast').getByRole('button', { name: 'Download' }));
    await act(flush);
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([["Couldn't start download", 'English only (fast): disk full']]);
    expect(log).toHaveBeenCalledWith('[AsrCard] download_alternate_asr failed:', expect.any(Error));
  });

  it('mark the fast option as recommended when the capabilities say so', async () => {
    await open(undefined, { device_capabilities_get: { recommendFastAsr: true } });
    expect(card('fast').getByText('Recommended for this PC')).toBeTruthy();
    expect(card('v2').queryByText('Recommended for this PC')).toBeNull();
  });
});

describe('vocabulary', () => {
  it('saves the whole list with a new word appended, the stored fields untouched', async () => {
    const { page } = await open();
    expect(screen.getByText('Kubernetes')).toBeTruthy();
    await addWord('Prometheus');
    expect(page.callsOf('db_set_global_vocabulary')).toEqual([{ terms: [...STORED, { text: 'Prometheus' }] }]);
    expect(screen.getByText('Prometheus')).toBeTruthy();
  });

  it('saves the list without a removed word and shows the list as stored', async () => {
    const { page } = await open(undefined, { db_set_global_vocabulary: [{ text: 'Grafana' }] });
    fireEvent.click(screen.getByRole('button', { name: 'Remove Kubernetes' }));
    await act(flush);
    expect(page.callsOf('db_set_global_vocabulary')).toEqual([{ terms: [STORED[1]] }]);
    expect(screen.queryByText('Kubernetes')).toBeNull();
  });

  it('sends one save at a time', async () => {
    const save = deferred();
    const { page } = await open(undefined, { db_set_global_vocabulary: save.promise });
    await addWord('Prometheus');
    await addWord('Loki');
    expect(page.callsOf('db_set_global_vocabulary')).toHaveLength(1);
    await act(async () => save.resolve([...STORED, { text: 'Prometheus' }]));
    await act(flush);
    expect(screen.getByText('Prometheus')).toBeTruthy();
  });

  it('after a failed save says so and shows the stored list again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { page } = await open(undefined, { db_set_global_vocabulary: new Error('locked') });
    await addWord('Prometheus');
    expect(screen.getByRole('alert').textContent).toBe("Couldn't save. Try again.");
    expect(page.callsOf('db_list_global_vocabulary')).toHaveLength(2);
    expect(screen.queryByText('Prometheus')).toBeNull();
  });

  it('after a failed load says so and never saves over the stored list', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(undefined, { db_list_global_vocabulary: new Error('busy') });
    expect(screen.getByRole('alert').textContent).toBe("Couldn't load vocabulary.");
    expect(chipInput().disabled).toBe(true);
  });

  it('opens a chip’s alias editor and saves the list with that term’s aliases replaced', async () => {
    const { page } = await open();
    expect(screen.getByText('+1')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Kubernetes/ }));
    const aliases = screen.getByRole('textbox', { name: 'Misheard spellings of Kubernetes' });
    fireEvent.change(aliases, { target: { value: 'kuber nettis' } });
    fireEvent.keyDown(aliases, { key: 'Enter' });
    await act(flush);
    expect(page.callsOf('db_set_global_vocabulary')).toEqual([
      { terms: [{ ...STORED[0], aliases: ['cube a net ease', 'kuber nettis'] }, STORED[1]] },
    ]);
    // A click on the open chip closes the editor; removing its term closes it too.
    expect(screen.getByText('+2')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^Kubernetes/ }));
    expect(screen.queryByTestId('alias-editor')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Grafana' }));
    expect(screen.getByText('Ways “Grafana” gets misheard. Each is corrected to “Grafana”.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Remove Grafana' }));
    await act(flush);
    expect(screen.queryByTestId('alias-editor')).toBeNull();
  });

  it('ignores a two-letter word and a word already listed in another case', async () => {
    const { page } = await open();
    await addWord('ok');
    expect(chipInput().value).toBe('ok');
    await addWord('kubernetes');
    expect(chipInput().value).toBe('');
    expect(page.callsOf('db_set_global_vocabulary')).toEqual([]);
  });

  it('dims the word list and the dependent toggles while boost is off, keeping their values', async () => {
    await open({ vocabularyBoostEnabled: false, speakerNameBoostEnabled: true, dictationVocabularyBoostEnabled: true });
    for (const name of ['Boost names of people in your meetings', 'Use your vocabulary when dictating']) {
      const toggle = screen.getByRole('switch', { name });
      expect([toggle.hasAttribute('disabled'), toggle.getAttribute('aria-checked')]).toEqual([true, 'true']);
    }
    expect(screen.getByTestId('vocabulary-field').getAttribute('aria-disabled')).toBe('true');
  });
});

describe('alias editor', () => {
  function edit(aliases: string[], busy = false) {
    const onChange = vi.fn();
    const onClose = vi.fn();
    renderInPage(<AliasEditor term="Kubernetes" aliases={aliases} disabled={false} busy={busy} onChange={onChange} onClose={onClose} />);
    const input = screen.getByRole('textbox', { name: 'Misheard spellings of Kubernetes' }) as HTMLInputElement;
    const key = (value: string, k: string) => {
      fireEvent.change(input, { target: { value } });
      fireEvent.keyDown(input, { key: k });
    };
    return { onChange, onClose, input, key };
  }

  it.each([
    ['Enter adds a spelling', [], 'kube', 'Enter', [['kube']], false],
    ['"," adds a spelling', ['cube'], 'koo', ',', [['cube', 'koo']], false],
    ['a ninth spelling is refused', ['a1a', 'b2b', 'c3c', 'd4d', 'e5e', 'f6f', 'g7g', 'h8h'], 'i9i', 'Enter', [], false],
    ['the term in another case is refused', [], 'KUBERNETES', 'Enter', [], false],
    ['two characters are refused', [], 'ku', 'Enter', [], false],
    ['Backspace in the empty input drops the last', ['cube', 'koo'], '', 'Backspace', [['cube']], false],
    ['nothing while a save runs', [], 'kube', 'Enter', [], true],
  ] as const)('%s', (_, aliases, text, k, changes, busy) => {
    const { onChange, key } = edit([...aliases], busy);
    key(text, k);
    expect(onChange.mock.calls).toEqual(changes.map((c) => [[...c]]));
  });

  it('Escape clears the input first, then closes', () => {
    const { onClose, input, key } = edit([]);
    key('kub', 'Escape');
    expect([input.value, onClose.mock.calls.length]).toEqual(['', 0]);
    key('', 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('words its line with the term and a placeholder for the count', () => {
    const { input } = edit([]);
    expect(screen.getByText('Ways “Kubernetes” gets misheard. Each is corrected to “Kubernetes”.')).toBeTruthy();
    expect(input.placeholder).toBe('e.g. a wrong spelling you keep seeing…');
  });
});

describe('plain controls of Transcription and Speakers', () => {
  const sw = (name: string) => () => fireEvent.click(screen.getByRole('switch', { name }));
  const seg = (name: string) => () => fireEvent.click(screen.getByRole('button', { name }));

  it.each<[string, Settings, () => void, Settings]>([
    ['vocabulary boost off', { vocabularyBoostEnabled: true }, sw('Enable vocabulary boost'), { vocabularyBoostEnabled: false }],
    ['name boost', { vocabularyBoostEnabled: true }, sw('Boost names of people in your meetings'), { speakerNameBoostEnabled: true }],
    ['dictation boost', { vocabularyBoostEnabled: true }, sw('Use your vocabulary when dictating'), { dictationVocabularyBoostEnabled: true }],
    ['quiet audio on', { vadMinRms: 0 }, sw('Ignore very quiet audio'), { vadMinRms: QUIET_AUDIO_FLOOR }],
    ['quiet audio off', { vadMinRms: QUIET_AUDIO_FLOOR }, sw('Ignore very quiet audio'), { vadMinRms: 0 }],
  ])('Transcription: %s', async (_, settings, drive, partial) => {
    const { update } = await open(settings);
    drive();
    expect(update.mock.calls).toEqual([[partial]]);
  });

  it.each<[string, Settings, () => void, Settings]>([
    ['Suggest', { knownSpeakerSuggestions: 'off' }, seg('Suggest'), { knownSpeakerSuggestions: 'suggestOnly' }],
    ['Automatic', { knownSpeakerSuggestions: 'off' }, seg('Automatic'), { knownSpeakerSuggestions: 'autoAdd' }],
    ['Never', { assumeMeOnMic: 'always' }, seg('Never'), { assumeMeOnMic: 'off' }],
    ['On calls', { assumeMeOnMic: 'off' }, seg('On calls'), { assumeMeOnMic: 'onCalls' }],
    ['system lock off from 3', { autoLockSystemMaxParticipants: 3 }, sw('Lock the system audio channel'), { autoLockSystemMaxParticipants: 0 }],
    ['system lock on', { autoLockSystemMaxParticipants: 0 }, sw('Lock the system audio channel'), { autoLockSystemMaxParticipants: 1 }],
  ])('Speakers: %s', (_, settings, drive, partial) => {
    const update = vi.fn();
    renderInPage(<SpeakersTab settings={settings} update={update} reset={vi.fn()} />);
    drive();
    expect(update.mock.calls).toEqual([[partial]]);
  });

  it('Speakers: shows the hint of the chosen matching mode', () => {
    renderInPage(<SpeakersTab settings={{ knownSpeakerSuggestions: 'autoAdd' }} update={vi.fn()} reset={vi.fn()} />);
    expect(screen.getByText('When a voice matches, add the speaker as a participant silently. No confirmation step.')).toBeTruthy();
  });
});
