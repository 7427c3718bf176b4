// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { actionSummary, lastTwoParts } from './actionSummary';
import {
  collisionText,
  filePreview,
  isValidFileName,
  normaliseSubfolder,
  renderFileName,
  SAMPLE_STARTED_AT,
  sameFileActions,
} from './fileRules';
import { audioHint, backfillDone, backfillHint, backfillProgress, folderButtonLabel, folderHint } from './folderTexts';
import { actionsOf, isSupported, type PostMeetingAction } from './model';
import { PRESETS, presetAction } from './presets';
import { contentSections, defaultChoiceLabel, templateName, templateObject } from './templateRules';
import {
  chatTestRequest,
  firstLine,
  headersDiffer,
  headersToSave,
  headerWarning,
  testOutcome,
  unencryptedCredentialsWarning,
  webhookTestRequest,
} from './webhookRules';

// The previews render the sample start in the local zone, whichever runs the tests.
const sample = new Date(SAMPLE_STARTED_AT * 1000);
const two = (n: number) => String(n).padStart(2, '0');
const Y = String(sample.getFullYear());
const MD = `${two(sample.getMonth() + 1)}${two(sample.getDate())}`;
const DATE = `${Y}-${two(sample.getMonth() + 1)}-${two(sample.getDate())}`;
const TIME = `${two(sample.getHours())}-${two(sample.getMinutes())}`;

const action = (destination: unknown, payload: unknown = { format: 'document', templateId: null }, name = 'A', id = 'a'): PostMeetingAction =>
  actionsOf({ postMeetingActions: [{ id, name, enabled: false, destination, payload }] })[0]!;

const folder = (fields: Record<string, unknown> = {}) => ({ kind: 'folder', directory: '/home/me/Notes', ...fields });
const json = { format: 'json', sections: { transcript: true }, dateFormat: 'localized' };

describe('template sections', () => {
  it.each([
    ['# {title}\n{date}', 'no content sections'],
    ['{summary}\n{notes}', 'notes, summary'],
    ['{#if summary}\n## Summary\n{/if}', 'no content sections'],
    ['{transcript:timestamps}', 'transcript'],
    ['{actionPoints}{chapters}{transcript}{notes}{summary}', 'notes, summary, action points, chapters, transcript'],
  ])('%j uses %s', (body, words) => expect(contentSections(body)).toBe(words));

  it.each([
    ['Brief', 'Brief', 'Use Brief by default', 'Brief'],
    ['', 'Untitled template', 'Use untitled template by default', 'template'],
  ])('a template named %j', (name, shown, radio, object) => {
    expect([templateName(name), defaultChoiceLabel(name), templateObject(name)]).toEqual([shown, radio, object]);
  });
});

describe('action summaries', () => {
  it.each([
    ['a folder', folder(), 'Markdown to me/Notes'],
    ['a folder with a subfolder rule', folder({ subfolderTemplate: '/{year}/{month}/' }), 'Markdown to me/Notes/{year}/{month}'],
    ['no folder yet', folder({ directory: null, subfolderTemplate: '{year}' }), 'Markdown to no folder chosen'],
    ['a Windows folder', folder({ directory: 'C:\\Users\\me\\Notes' }), 'Markdown to me/Notes'],
    ['a folder at the root', folder({ directory: '/notes' }), 'Markdown to notes'],
    ['audio copied along', folder({ audio: true }), 'Markdown to me/Notes, with audio'],
    ['both copied along', folder({ audio: true, screenshots: true }), 'Markdown to me/Notes, with audio and screenshots'],
    ['screenshots copied along', folder({ screenshots: true }), 'Markdown to me/Notes, with screenshots'],
    ['a web hook', { kind: 'webhook', url: 'https://x.test/in', method: 'post', tlsVerification: true }, 'Markdown POST to https://x.test/in'],
    ['a web hook without address', { kind: 'webhook', url: null, method: 'put', tlsVerification: false }, 'Markdown PUT to no URL set, TLS check off'],
    ['Discord', { kind: 'discord', url: 'https://discord.com/api/webhooks/1/x' }, 'Markdown to a Discord channel'],
    ['Discord, wrong address', { kind: 'discord', url: 'https://example.org/api/webhooks/1' }, 'Markdown to no webhook set'],
    ['Slack', { kind: 'slack', url: 'https://hooks.slack.com/services/T/B/x' }, 'Markdown to a Slack channel'],
    ['Slack without address', { kind: 'slack', url: null }, 'Markdown to no webhook set'],
    ['an unknown kind', { kind: 'email', to: 'a@b.c' }, 'Not supported by this version of vorma (email)'],
  ])('%s', (_name, destination, summary) => expect(actionSummary(action(destination))).toBe(summary));

  it.each([
    ['JSON to a web hook', { kind: 'webhook', url: 'https://x.test', method: 'put' }, json, 'JSON PUT to https://x.test'],
    ['an unknown payload to a web hook', { kind: 'webhook', url: 'https://x.test', method: 'put' }, { format: 'csv' }, 'Unsupported payload PUT to https://x.test'],
    ['JSON to a folder', folder(), json, 'Unsupported payload to me/Notes'],
    ['JSON to Slack', { kind: 'slack', url: null }, json, 'Unsupported payload to no webhook set'],
  ])('%s', (_name, destination, payload, summary) => expect(actionSummary(action(destination, payload))).toBe(summary));

  it.each([
    [folder(), { format: 'document' }, true],
    [folder(), json, true],
    [folder(), { format: 'csv' }, false],
    [{ kind: 'email' }, { format: 'document' }, false],
    [{}, { format: 'document' }, false],
  ])('%j with %j is supported: %s', (destination, payload, supported) => expect(isSupported(action(destination, payload))).toBe(supported));
});

describe('presets', () => {
  it('starts every preset switched off, with a unique name and its own copy of the defaults', () => {
    const slack = PRESETS.find((p) => p.id === 'slack')!;
    const built = presetAction(slack, 'id-1', ['Slack']);
    expect(built).toEqual({ id: 'id-1', name: 'Slack 2', enabled: false, destination: { kind: 'slack', url: null }, payload: { format: 'document', templateId: null } });
    built.destination.url = 'changed';
    expect(slack.destination.url).toBeNull();
  });

  it('has the JSON web hook send only the transcript with its times', () => {
    const built = presetAction(PRESETS.find((p) => p.id === 'webhook-json')!, 'j', []);
    const sections = (built.payload as { sections: Record<string, boolean> }).sections;
    expect(Object.keys(sections).filter((k) => sections[k])).toEqual(['transcript', 'timestamps']);
    expect(built.destination).toEqual({ kind: 'webhook', url: null, method: 'put', tlsVerification: true });
  });
});

describe('file name rules', () => {
  it.each([
    [null, `${DATE}-${TIME}-weekly-sync`],
    ['   ', `${DATE}-${TIME}-weekly-sync`],
    ['{year}{month}{day} {title}', `${Y}${MD}-weekly-sync`],
    ['  -_{title}', 'weekly-sync'],
    ['{title}  ..__notes', 'weekly-sync-notes'],
    ['{title}._-', 'weekly-sync'],
    ['notes {unknown}', 'notes-{unknown}'],
    ['{constructor}', '{constructor}'],
    ['{date:iso}', '{date:iso}'],
    ['-', ''],
    ['a/{title}', 'a/weekly-sync'],
  ])('%j renders %j', (rule, name) => expect(renderFileName(rule)).toBe(name));

  it('makes the title lower case with every other run of characters a dash', () => {
    expect(renderFileName('{title}', 0, '  Q3: Plans & Budget!! ')).toBe('q3-plans-budget');
  });

  it.each([
    ['weekly-sync', true],
    ['', false],
    ['a/b', false],
    ['a\\b', false],
    ['a..b', false],
    ['a\0b', false],
    ['a.b', true],
  ])('%j is a valid file name: %s', (name, valid) => expect(isValidFileName(name)).toBe(valid));

  it.each([
    [null, ''],
    ['{date}', '{year}-{month}-{day}'],
    [' Notes. / {time} /', 'notes/{hour}-{minute}'],
    ['//A//b ..', 'a/b'],
  ])('the subfolder %j compares as %j', (rule, normal) => expect(normaliseSubfolder(rule)).toBe(normal));

  it.each([
    ['', 'weekly-sync', 'weekly-sync.md'],
    ['2025/05', 'weekly-sync', '2025/05/weekly-sync.md'],
    ['2025', '', '(empty)'],
  ])('the preview of %j and %j', (sub, name, preview) => expect(filePreview(sub, name)).toBe(preview));
});

describe('the same-file check', () => {
  const list = (...destinations: [string, string, Record<string, unknown>][]) =>
    actionsOf({ postMeetingActions: destinations.map(([id, name, d]) => ({ id, name, destination: d, payload: { format: 'document' } })) });
  const rulesOf = (a: PostMeetingAction) => a.destination as { directory: string | null; subfolderTemplate: string | null; filenameTemplate: string | null };

  it('names the other action of the same folder without rules, on both', () => {
    const actions = list(['a', 'Notes', folder()], ['b', 'Archive', folder()]);
    expect(sameFileActions('a', rulesOf(actions[0]!), actions)).toEqual(['Archive']);
    expect(sameFileActions('b', rulesOf(actions[1]!), actions)).toEqual(['Notes']);
  });

  it.each([
    ['another folder', folder({ directory: '/other' }), []],
    ['an own file name', folder({ filenameTemplate: '{title}' }), []],
    ['the default rule written out', folder({ filenameTemplate: '{year}-{month}-{day}-{hour}-{minute}-{title}' }), ['B']],
    ['a subfolder rule of its own', folder({ subfolderTemplate: '{DATE}' }), []],
    ['a web hook', { kind: 'webhook', url: 'https://x.test' }, []],
  ])('compared with %s', (_name, other, names) => {
    const actions = list(['a', 'A', folder()], ['b', 'B', other]);
    expect(sameFileActions('a', rulesOf(actions[0]!), actions)).toEqual(names);
  });

  it('treats {date} and its parts as one subfolder and calls an unnamed action "Untitled action"', () => {
    const actions = list(['a', 'A', folder({ subfolderTemplate: '{date}' })], ['b', '', folder({ subfolderTemplate: '{year}-{month}-{day}/' })]);
    expect(sameFileActions('a', rulesOf(actions[0]!), actions)).toEqual(['Untitled action']);
  });

  it('finds nothing for an action without a folder', () => {
    const actions = list(['a', 'A', folder({ directory: null })], ['b', 'B', folder({ directory: null })]);
    expect(sameFileActions('a', rulesOf(actions[0]!), actions)).toEqual([]);
  });

  it.each([
    [['Archive'], 'Archive writes to the same folder'],
    [['Archive', 'Backup'], 'Archive, Backup write to the same folder'],
  ])('words the warning for %j', (names, start) => {
    expect(collisionText(names)).toBe(`${start} with the same filename, so only one file will survive. Give this action its own filename rule.`);
  });
});

describe('folder reach texts', () => {
  it.each([
    ['/home/me/Notes', 'Files are written here as soon as the recording ends.', 'me/Notes'],
    [null, 'Choose where exported files go.', 'Choose folder'],
  ])('the folder %j', (dir, hint, button) => expect([folderHint(dir), folderButtonLabel(dir)]).toEqual([hint, button]));

  it.each([
    [1, '1 completed recording can be exported in one shot.', 'Exported 1 recording'],
    [3, '3 completed recordings can be exported in one shot.', 'Exported 3 recordings'],
  ])('%i meetings', (n, hint, done) => expect([backfillHint(n), backfillDone(n)]).toEqual([hint, done]));

  it('reads progress and the audio hint', () => {
    expect(backfillProgress(2, 5)).toBe('2/5…');
    expect(audioHint(true)).toBe('Copy the audio file to this folder alongside the markdown.');
    expect(audioHint(false)).toBe('Requires Record audio, in Recording behaviour.');
  });
});

describe('web-hook and header checks', () => {
  it.each([
    [{ name: 'X-Team', value: 'blue' }, null],
    [{ name: 'Authorization', value: 'x' }, "This header is set automatically and won't be sent."],
    [{ name: ' content-TYPE ', value: 'x' }, "This header is set automatically and won't be sent."],
    [{ name: 'X Team', value: 'x' }, "Invalid header name, so this row won't be sent."],
    [{ name: 'X-Tëam', value: 'x' }, "Invalid header name, so this row won't be sent."],
    [{ name: "!#$%&'*+.^_`|~-", value: 'x' }, null],
    [{ name: '', value: 'x' }, null],
    [{ name: 'X-A', value: 'one\ntwo' }, "Invalid header value, so this row won't be sent."],
    [{ name: 'X-A', value: 'caf\u00e9' }, "Invalid header value, so this row won't be sent."],
    [{ name: 'X-A', value: 'tab\there ~' }, null],
  ])('%j', (row, warning) => expect(headerWarning(row)).toBe(warning));

  it('saves trimmed names and drops the rows without one', () => {
    expect(headersToSave([{ name: ' X-A ', value: ' v ' }, { name: '  ', value: 'lost' }])).toEqual([{ name: 'X-A', value: ' v ' }]);
  });

  it.each([
    [[{ name: 'A', value: '1' }], [{ name: 'A', value: '1' }], false],
    [[{ name: 'A', value: '1' }], [{ name: 'A', value: '2' }], true],
    [[{ name: 'A', value: '1' }, { name: 'B', value: '2' }], [{ name: 'B', value: '2' }, { name: 'A', value: '1' }], true],
    [[], [{ name: 'A', value: '1' }], true],
  ])('rows %j against saved %j differ: %s', (rows, saved, differ) => expect(headersDiffer(rows, saved)).toBe(differ));

  it.each([
    [false, '# Webhook test\n\nThis is a test from vorma.', 'text/markdown'],
    [true, '{"test":true}', 'application/json'],
  ])('tests a web hook (JSON %s) with its stored credentials', (isJson, body, contentType) => {
    const request = webhookTestRequest({ url: 'http://127.0.0.1:1/in', method: 'put', tlsVerification: false, json: isJson }, 'Bearer t', [{ name: 'X', value: '1' }]);
    expect(request).toEqual({ url: 'http://127.0.0.1:1/in', method: 'PUT', authHeader: 'Bearer t', headers: [{ name: 'X', value: '1' }], body, contentType, tlsVerification: false });
  });

  it.each([
    ['discord', '{"content":"**vorma** can reach this channel.","flags":4,"allowed_mentions":{"parse":[]}}'],
    ['slack', '{"text":"*vorma* can reach this channel.","unfurl_links":false,"unfurl_media":false}'],
  ] as const)('tests %s with a compact JSON post and no credentials', (kind, body) => {
    expect(chatTestRequest(kind, 'https://h/x')).toEqual({ url: 'https://h/x', method: 'POST', authHeader: null, headers: [], body, contentType: 'application/json', tlsVerification: true });
  });

  it.each([
    [{ success: true, statusCode: 200 }, { ok: true }],
    [{ success: false, statusCode: 500, error: 'Server said no\nbecause' }, { ok: false, text: 'Server said no\nbecause' }],
    [{ success: false, statusCode: 404, error: null }, { ok: false, text: 'HTTP 404' }],
    [null, { ok: false, text: 'The test request failed.' }],
  ])('shows the answer %j', (answer, outcome) => expect(testOutcome(answer)).toEqual(outcome));

  it('cuts a result to its first line', () => expect(firstLine('one\r\ntwo')).toBe('one'));
});

describe('path parts', () => {
  it.each([
    ['/a/b/c/', 'b/c'],
    ['c', 'c'],
    ['', ''],
  ])('%j', (path, parts) => expect(lastTwoParts(path)).toBe(parts));
});

describe('web-hook addresses that would carry credentials unencrypted', () => {
  it.each([
    ['http://192.168.1.20/hook', true],
    ['http://hooks.example.com/{title}', true],
    ['HTTP://Example.com/x', true],
    ['http://127.example/x', true],
    ['http://127.0.0.1:27123/vault/{title}.md', false],
    ['http://localhost:8080/x', false],
    ['http://[::1]/x', false],
    ['https://hooks.example.com/x', false],
    ['', false],
    ['not a url', false],
  ])('%s warns: %s', (url, warns) => {
    expect(unencryptedCredentialsWarning(url) !== null).toBe(warns);
  });
});
