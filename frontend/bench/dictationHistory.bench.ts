// The dictation history's work per keystroke over 10,000 dictations: the
// search, the date grouping and the flattening into the virtual list's items.
// One keystroke must fit in a 16 ms frame; the figures are printed, they gate
// nothing.
import { bench, describe } from 'vitest';
import { historyItems, type Dictation } from '../src/views/dictations/dictationList';

const DICTATIONS = 10_000;
const NOW = Date.now() / 1000;
const WORDS = ['send', 'the', 'report', 'budget', 'meeting', 'tomorrow', 'draft', 'review', 'call', 'notes', 'plan', 'quarter'];
const APPS = ['Slack', 'Mail', 'Notes', null];

const list: Dictation[] = Array.from({ length: DICTATIONS }, (_, i) => {
  const words = Array.from({ length: 8 + (i % 30) }, (_, w) => WORDS[(i * 7 + w * 3) % WORDS.length]).join(' ');
  return {
    id: `d${i}`,
    text: words,
    cleanedText: i % 3 === 0 ? `${words[0]!.toUpperCase()}${words.slice(1)}.` : null,
    // About one every 40 minutes: the list reaches back some nine months.
    createdAt: NOW - i * 2400,
    wordCount: 8 + (i % 30),
    targetApp: APPS[i % APPS.length]!,
    refinedWith: i % 3 === 0 ? 'Local' : null,
    syncedFrom: i % 11 === 0 ? 'Laptop' : null,
  };
});

// What a user types into the search field, one keystroke at a time.
const typed = 'budget review'.split('').map((_, i, all) => all.slice(0, i + 1).join(''));
let keystroke = 0;

describe(`dictation history over ${DICTATIONS} dictations`, () => {
  bench('one keystroke: search, group and flatten', () => {
    historyItems(list, typed[keystroke++ % typed.length]!, NOW);
  });
  bench('the whole list (empty search)', () => {
    historyItems(list, '', NOW);
  });
});
