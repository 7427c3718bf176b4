// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { highlightWords, splitHighlight } from './highlight';

describe('highlight words', () => {
  it.each([
    ['', []],
    ['   ', []],
    ['"Budget Review"', ['budget', 'review']],
    ['a ab a', ['ab', 'a']],
    ['Q3 q3', ['q3']],
  ])('%j gives %j', (query, words) => {
    expect(highlightWords(query)).toEqual(words);
  });
});

describe('splitting a text on the words', () => {
  const marked = (text: string, query: string) =>
    splitHighlight(text, highlightWords(query)).map((p) => (p.marked ? `[${p.text}]` : p.text)).join('');

  it.each([
    ['Budget review', 'budget', '[Budget] review'],
    ['Budget review', 'REVIEW budget', '[Budget] [review]'],
    ['Planning plan', 'plan planning', '[Planning] [plan]'],
    ['cost (net) 1+1', '(net) 1+1', 'cost [(net)] [1+1]'],
    ['nothing here', 'zzz', 'nothing here'],
    ['any', '', 'any'],
  ])('%s with %j reads %s', (text, query, expected) => {
    expect(marked(text, query)).toBe(expected);
  });
});
