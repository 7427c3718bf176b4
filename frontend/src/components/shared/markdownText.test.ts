// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { repairMarkdown } from './markdownRepair';
import { safeMarkdown, safeUrl, timestampSeconds } from './markdownSafety';

describe('repairMarkdown closes what a stream left open', () => {
  it.each([
    ['plain text', 'Hello world', 'Hello world'],
    ['strong', 'We **agreed', 'We **agreed**'],
    ['emphasis inside strong', '**bold *it', '**bold *it***'],
    ['underscore emphasis', 'an _idea', 'an _idea_'],
    ['snake_case is no emphasis', 'call send_mail now', 'call send_mail now'],
    ['strike', 'was ~~wrong', 'was ~~wrong~~'],
    ['code span', 'run `npm te', 'run `npm te`'],
    ['stars inside a code span', 'see `a*b', 'see `a*b`'],
    ['fence', '```ts\nconst a = 1', '```ts\nconst a = 1\n```'],
    ['closed fence', '```\nx\n```\nafter', '```\nx\n```\nafter'],
    ['link address', 'see [docs](https://exa', 'see [docs](https://exa)'],
    ['link text', 'see [the do', 'see [the do]'],
    ['emphasis around a link', '*see [docs](htt', '*see [docs](htt)*'],
    ['a trailing marker waits', 'Next steps **', 'Next steps '],
    ['a bullet is no emphasis', '* one\n* two', '* one\n* two'],
    ['only the last block', '**done**\n\nnow *open', '**done**\n\nnow *open*'],
    ['an escaped star', 'a \\* b', 'a \\* b'],
  ])('%s', (_name, input, expected) => {
    expect(repairMarkdown(input)).toBe(expected);
  });
});

describe('safeUrl keeps only web, e-mail and transcript-time links', () => {
  it.each([
    ['https://example.org', 'https://example.org'],
    ['http://example.org', 'http://example.org'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['#timestamp-01:02', '#timestamp-01:02'],
    ['javascript:alert(1)', ''],
    ['JaVaScRiPt:alert(1)', ''],
    ['data:text/html,x', ''],
    ['tel:123', ''],
    ['file:///etc/passwd', ''],
    ['#other', ''],
    ['/relative', ''],
  ])('%s', (url, expected) => {
    expect(safeUrl(url)).toBe(expected);
  });

  it.each([
    ['#timestamp-01:02', 62],
    ['#timestamp-01:02:03', 3723],
    ['#timestamp-1:2', null],
    ['https://x', null],
  ])('timestamp of %s', (url, seconds) => {
    expect(timestampSeconds(url)).toBe(seconds);
  });
});

describe('safeMarkdown', () => {
  it.each([
    ['inline HTML becomes text', 'a <b onclick="x">b</b>', 'a \\<b onclick="x">b\\</b>'],
    ['block HTML becomes text', '<script>alert(1)</script>', '\\<script>alert(1)\\</script>'],
    ['HTML in a code span stays', 'use `<div>` here', 'use `<div>` here'],
    ['HTML in a fence stays', '```\n<div>\n```', '```\n<div>\n```'],
    ['web autolinks stay', '<https://x.org>', '<https://x.org>'],
    ['other autolinks become text', '<javascript:alert(1)>', '\\<javascript:alert(1)>'],
    ['unsafe link loses its address', '[click](javascript:alert(1))', '[click]()'],
    ['safe link stays', '[docs](https://x.org "t")', '[docs](https://x.org "t")'],
    ['timestamp link stays', '[12:30](#timestamp-12:30)', '[12:30](#timestamp-12:30)'],
    ['images show their alt text', '![logo](https://x.org/a.png)', 'logo'],
    ['unsafe definitions lose the address', '[a][r]\n\n[r]: javascript:x', '[a][r]\n\n[r]: #'],
    ['an escaped bracket stays', '\\<b>', '\\<b>'],
  ])('%s', (_name, input, expected) => {
    expect(safeMarkdown(input)).toBe(expected);
  });
});
