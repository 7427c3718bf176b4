// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { stripMarkdownEscapes } from './copyText';

describe('stripMarkdownEscapes', () => {
  it.each([
    ['drops the backslash before "_" in text', 'send\\_mail', 'send_mail'],
    ['keeps it in a code span', 'run `send\\_mail`', 'run `send\\_mail`'],
    ['keeps it in a fenced block', '```\na\\_b\n```', '```\na\\_b\n```'],
    ['drops it before other punctuation', '\\# not a heading \\*', '# not a heading *'],
    ['keeps a backslash before a letter', 'C:\\Users', 'C:\\Users'],
    ['a double backslash becomes one', 'a\\\\b', 'a\\b'],
    ['the editor\'s entities read as characters', 'a &lt; b &amp;lt; c', 'a < b &lt; c'],
    ['entities in code stay', '`&lt;`', '`&lt;`'],
  ])('%s', (_name, input, expected) => {
    expect(stripMarkdownEscapes(input)).toBe(expected);
  });
});
