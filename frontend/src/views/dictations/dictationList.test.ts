import { describe, expect, it } from 'vitest';
import { copiesLatest } from './copyLatest';
import { hasDistinctCleaned, historyItems, newestDictation, readDictations, searchDictations, shownText, wordsLabel, type Dictation } from './dictationList';
import { useRowFlags } from './rowFlags';

const NOW = new Date(2026, 11, 30, 15, 0).getTime() / 1000;
const HOUR = 3600;

let seq = 0;
const dictation = (d: Partial<Dictation> = {}): Dictation => ({
  id: `d${++seq}`,
  text: 'send the report',
  cleanedText: null,
  createdAt: NOW - HOUR,
  wordCount: 3,
  targetApp: 'Slack',
  refinedWith: null,
  syncedFrom: null,
  ...d,
});

describe('search', () => {
  const spoken = dictation({ text: 'Budget for March' });
  const cleaned = dictation({ text: 'um the budget', cleanedText: 'The quarterly plan.' });
  const clipboard = dictation({ text: 'pasted nowhere', targetApp: null });
  const synced = dictation({ text: 'from afar', syncedFrom: 'Work Laptop' });
  const all = [spoken, cleaned, clipboard, synced];
  it.each([
    ['', all],
    ['   ', all],
    ['  BUDGET ', [spoken, cleaned]],
    ['quarterly', [cleaned]],
    ['clipboard', [clipboard]],
    ['slack', [spoken, cleaned, synced]],
    ['laptop', [synced]],
    ['nothing like it', []],
  ])('%j finds the matching dictations', (search, found) => {
    expect(searchDictations(all, search)).toEqual(found);
  });
});

describe('the cleaned-up version', () => {
  it.each([
    [null, false, 'send the report'],
    ['  send the report ', false, 'send the report'],
    ['Send the report.', true, 'Send the report.'],
  ])('cleaned %j: distinct %s, shown %j', (cleanedText, distinct, shown) => {
    const d = dictation({ cleanedText });
    expect(hasDistinctCleaned(d)).toBe(distinct);
    expect(shownText(d, false)).toBe(shown);
    expect(shownText(d, true)).toBe('send the report');
  });

  it.each([
    [1, '1 word'],
    [0, '0 words'],
    [12, '12 words'],
  ])('%i as %j', (n, text) => expect(wordsLabel(n)).toBe(text));
});

describe('grouping and flattening', () => {
  it('heads each day with its count, newest groups first in list order', () => {
    const today = [dictation({ createdAt: NOW - 60 }), dictation({ createdAt: NOW - 2 * HOUR })];
    const yesterday = dictation({ createdAt: NOW - 24 * HOUR });
    const items = historyItems([...today, yesterday], '', NOW);
    expect(items.map((i) => (i.type === 'header' ? `${i.label} ${i.count}` : i.item.id))).toEqual([
      'Today 2',
      today[0]!.id,
      today[1]!.id,
      'Yesterday 1',
      yesterday.id,
    ]);
  });

  it('leaves out groups without a match', () => {
    const items = historyItems([dictation({ text: 'alpha' }), dictation({ text: 'beta', createdAt: NOW - 24 * HOUR })], 'beta', NOW);
    expect(items.filter((i) => i.type === 'header').map((i) => i.type === 'header' && i.label)).toEqual(['Yesterday']);
  });

  it('reads the rows it can and finds the newest', () => {
    const rows = readDictations([{ id: 'a', text: 'x', createdAt: 5 }, { id: 'b', createdAt: 9, text: 'y' }, { text: 'no id' }, 'junk']);
    expect(rows.map((r) => r.id)).toEqual(['a', 'b']);
    expect(newestDictation(rows)?.id).toBe('b');
    expect(newestDictation([])).toBeNull();
  });
});

describe('Ctrl+C copies the newest dictation', () => {
  const key = (k: Partial<KeyboardEventInit> = {}) => ({ key: 'c', ctrlKey: true, metaKey: false, shiftKey: false, altKey: false, ...k });
  it.each([
    ['Ctrl+C', key(), false, true],
    ['Ctrl+Shift+C', key({ shiftKey: true }), false, false],
    ['Ctrl+Alt+C', key({ altKey: true }), false, false],
    ['plain C', key({ ctrlKey: false }), false, false],
    ['Cmd+C on macOS', key({ ctrlKey: false, metaKey: true }), true, true],
    ['Ctrl+C on macOS', key(), true, false],
  ])('%s', (_name, e, mac, copies) => {
    document.body.innerHTML = '<p>text</p>';
    expect(copiesLatest(e as never, document, mac)).toBe(copies);
  });

  it.each([
    ['a text field has the focus', '<input id="f">', (d: Document) => d.getElementById('f')!.focus()],
    ['an editable element has the focus', '<div id="f" contenteditable="true" tabindex="0"></div>', (d: Document) => d.getElementById('f')!.focus()],
    ['a menu is open', '<div role="menu"></div>', () => {}],
    ['a pop-over card is open', '<div role="dialog"></div>', () => {}],
    [
      'text is selected',
      '<p id="p">some words</p>',
      (d: Document) => {
        const range = d.createRange();
        range.selectNodeContents(d.getElementById('p')!);
        d.getSelection()!.addRange(range);
      },
    ],
  ])('nothing while %s', (_name, html, arrange) => {
    document.body.innerHTML = html;
    arrange(document);
    expect(copiesLatest(key() as never, document, false)).toBe(false);
    document.getSelection()?.removeAllRanges();
  });
});

describe('row flags', () => {
  it('leaving the view collapses rows and closes menus, keeping running clean-ups', () => {
    const flags = useRowFlags.getState();
    flags.set('a', { expanded: true, showingSpoken: true, menuOpen: true });
    flags.set('b', { refining: true, expanded: true });
    useRowFlags.getState().leave();
    expect(useRowFlags.getState().of('a')).toEqual({ expanded: false, showingSpoken: false, refining: false, menuOpen: false });
    expect(useRowFlags.getState().of('b')).toEqual({ expanded: false, showingSpoken: false, refining: true, menuOpen: false });
  });
});
