// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { parseThinking, stripThinking, ThinkingParser, withThinking } from './thinking';

describe('parseThinking of a whole text', () => {
  it.each([
    ['neither tag', 'Notes here', null, 'Notes here'],
    ['only the closing tag', ' reasoning </think>\n# Notes ', 'reasoning', '# Notes'],
    ['only the closing tag, nothing before', '</think>Notes', null, 'Notes'],
    ['only the opening tag', '<think>still going', null, '<think>still going'],
    ['both', '<think> plan </think>\n\n# Summary', 'plan', '# Summary'],
    ['both, empty thinking', '<think>  </think>Answer', null, 'Answer'],
  ])('%s', (_name, text, thinking, answer) => {
    expect(parseThinking(text)).toEqual({ thinking, answer });
  });

  it('strips and restores the thinking part', () => {
    expect(stripThinking('<think>a</think>\n b ')).toBe('b');
    expect(withThinking('a', 'b')).toBe('<think>a</think>b');
    expect(withThinking('', 'b')).toBe('b');
  });
});

describe('ThinkingParser while streaming', () => {
  const feed = (tokens: string[]) => {
    const parser = new ThinkingParser();
    for (const token of tokens) parser.append(token);
    return { thinking: parser.thinking, answer: parser.answer, now: parser.isThinking, done: parser.finishedThinking };
  };

  it.each([
    ['a beginning of the opening tag shows nothing', ['<th'], '', '', false, false],
    ['text that rules the tag out shows', ['<th', 'e end'], '', '<the end', false, false],
    ['neither tag', ['Hel', 'lo'], '', 'Hello', false, false],
    ['only the closing tag: everything before is thinking', ['plan ', 'it</thi', 'nk> Notes'], 'plan it', 'Notes', false, true],
    ['closed after opening', ['<think>', 'a plan', '</think>', '\n# N'], 'a plan', '# N', false, true],
    ['opened, not closed', ['<think>', ' weighing'], 'weighing', '', true, false],
    ['a closing tag cut in two keeps thinking', ['<think>x</th'], 'x</th', '', true, false],
  ])('%s', (_name, tokens, thinking, answer, now, done) => {
    expect(feed(tokens)).toEqual({ thinking, answer, now, done });
  });

  it('can be seeded with the text so far', () => {
    const parser = new ThinkingParser('<think>a</think>B');
    parser.append('C');
    expect([parser.thinking, parser.answer]).toEqual(['a', 'BC']);
  });
});
