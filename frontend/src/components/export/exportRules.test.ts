// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fileNameOf, receiptBody, receiptPathBody, undrawnSentence } from './exportReceipt';
import { usableActions } from './postMeetingActions';
import { isDiscordWebhookUrl, isSlackWebhookUrl } from './webhookAddress';

describe('web-hook addresses', () => {
  it.each([
    ['https://discord.com/api/webhooks/1/abc', true],
    ['https://canary.discord.com/api/webhooks/1/abc', true],
    ['https://discordapp.com/api/webhooks/1/abc', true],
    ['http://discord.com/api/webhooks/1/abc', false],
    ['https://discord.com/channels/1', false],
    ['https://evildiscord.com/api/webhooks/1/abc', false],
    ['https://discord.com.example.org/api/webhooks/1/abc', false],
    ['not an address', false],
  ])('Discord %s → %s', (url, ok) => expect(isDiscordWebhookUrl(url)).toBe(ok));

  it.each([
    ['https://hooks.slack.com/services/T0/B0/x', true],
    ['https://hooks.slack.com/triggers/T0/1/x', true],
    ['https://hooks.slack.com/workflows/T0/x', false],
    ['http://hooks.slack.com/services/T0/B0/x', false],
    ['https://sub.hooks.slack.com/services/T0/B0/x', false],
    [null, false],
  ])('Slack %s → %s', (url, ok) => expect(isSlackWebhookUrl(url)).toBe(ok));
});

describe('the export receipt', () => {
  it.each([
    ['/home/me/Notes/Weekly.pdf', 0, 'Weekly.pdf'],
    ['C:\\Users\\me\\Weekly.md', 2, 'Weekly.md and 2 screenshots'],
    ['/home/me/Weekly.pdf', 1, 'Weekly.pdf and 1 screenshot'],
    ['', 0, 'file'],
    ['/home/me/', 3, 'file and 3 screenshots'],
  ])('%s with %i screenshots', (path, n, body) => expect(receiptBody(path, n)).toBe(body));

  it.each([
    ['/home/me/Notes/Weekly.pdf', 0, '/home/me/Notes/Weekly.pdf'],
    ['/home/me/Weekly.md', 1, '/home/me/Weekly.md and 1 screenshot'],
    ['', 0, 'file'],
  ])('where it cannot be shown: %s with %i screenshots', (path, n, body) => expect(receiptPathBody(path, n)).toBe(body));

  it.each([
    ['/home/me/Weekly.pdf', 0, 1, '1 character could not be drawn: no installed font has them. Weekly.pdf'],
    ['/home/me/Weekly.pdf', 0, 12, '12 characters could not be drawn: no installed font has them. Weekly.pdf'],
    ['/home/me/Weekly.md', 2, 0, 'Weekly.md and 2 screenshots'],
  ])('%s with %i screenshots and %i characters not drawn', (path, n, undrawn, body) =>
    expect(receiptBody(path, n, undrawn)).toBe(body),
  );

  it('names the characters not drawn where the file cannot be shown too', () => {
    expect(receiptPathBody('/x/a.pdf', 0, 3)).toBe('3 characters could not be drawn: no installed font has them. /x/a.pdf');
    expect(undrawnSentence(0)).toBe('');
  });

  it('takes the part after the last slash of either kind', () => {
    expect(fileNameOf('a\\b/c\\d.md')).toBe('d.md');
  });
});

describe('usable post-meeting actions', () => {
  const templates = { documentTemplates: [{ id: 'tpl-a', name: 'Brief' }, { id: 'tpl-b', name: 'Full' }] };
  const action = (id: string, destination: unknown, payload: unknown = { format: 'json' }, name = id) => ({ id, name, destination, payload });

  it.each([
    ['a folder with a directory', action('f', { kind: 'folder', directory: '/tmp/x' }), 'folder'],
    ['a folder without one', action('f', { kind: 'folder', directory: null }), null],
    ['a web hook with an address', action('w', { kind: 'webhook', url: 'https://example.org/h' }), 'webhook'],
    ['a web hook without one', action('w', { kind: 'webhook', url: '' }), null],
    ['Discord over plain http', action('d', { kind: 'discord', url: 'http://discord.com/api/webhooks/1/x' }), null],
    ['Discord on a subdomain', action('d', { kind: 'discord', url: 'https://ptb.discord.com/api/webhooks/1/x' }), 'discord'],
    ['Slack with a path elsewhere', action('s', { kind: 'slack', url: 'https://hooks.slack.com/other/1' }), null],
    ['Slack', action('s', { kind: 'slack', url: 'https://hooks.slack.com/services/1' }), 'slack'],
    ['an unknown destination', action('x', { kind: 'email', to: 'a@b.c' }), null],
    ['an unknown payload', action('x', { kind: 'folder', directory: '/tmp' }, { format: 'csv' }), null],
    ['a destination as bare text', action('x', 'somewhere'), null],
  ])('%s', (_name, a, kind) => {
    expect(usableActions({ postMeetingActions: [a] }).map((r) => r.kind)).toEqual(kind === null ? [] : [kind]);
  });

  it.each([
    ['JSON', { format: 'json' }, 'tpl-b', 'JSON'],
    ['its template', { format: 'document', templateId: 'tpl-a' }, 'tpl-b', 'Brief'],
    ['the default template', { format: 'document' }, 'tpl-b', 'Full'],
    ['an unknown template falls back to the default', { format: 'document', templateId: 'gone' }, 'tpl-b', 'Full'],
    ['nothing without either', { format: 'document' }, null, ''],
  ])('labels the payload with %s', (_name, payload, defaultTemplateId, label) => {
    const settings = { ...templates, defaultTemplateId, postMeetingActions: [action('f', { kind: 'folder', directory: '/x' }, payload)] };
    expect(usableActions(settings)[0]!.payloadLabel).toBe(label);
  });

  it('names an unnamed action "Untitled action" and keeps the stored order', () => {
    const settings = {
      postMeetingActions: [
        action('b', { kind: 'folder', directory: '/x' }, { format: 'json' }, '  '),
        action('a', { kind: 'webhook', url: 'https://example.org' }, { format: 'json' }, 'Hook'),
      ],
    };
    expect(usableActions(settings).map((a) => [a.id, a.name])).toEqual([['b', 'Untitled action'], ['a', 'Hook']]);
    expect(usableActions(null)).toEqual([]);
  });
});
