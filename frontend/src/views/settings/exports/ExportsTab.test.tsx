import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, flush, refusal, renderInPage, settle, type Answers } from '../../meeting/testing/meetingPage';
import type { Settings } from '../../../stores/settingsStore';
import { useToastStore } from '../../../stores/toastStore';
import { ExportsTab } from '../tabs/ExportsTab';
import { SAMPLE_STARTED_AT } from './fileRules';

const templates = [
  { id: 't1', name: 'Brief', body: '# {title}\n{summary}' },
  { id: 't2', name: 'Full', body: '{notes}\n{transcript}' },
];

const folderAction = (id: string, name: string, destination: Record<string, unknown> = {}) => ({
  id,
  name,
  enabled: false,
  destination: {
    kind: 'folder',
    directory: '/home/me/Notes',
    subfolderTemplate: null,
    filenameTemplate: null,
    audio: false,
    screenshots: false,
    renameOnTitleChange: false,
    ...destination,
  },
  payload: { format: 'document', templateId: null },
});

const hookAction = (payload: Record<string, unknown> = { format: 'document', templateId: null }) => ({
  id: 'h1',
  name: 'Hook',
  enabled: true,
  destination: { kind: 'webhook', url: 'http://127.0.0.1:9/in', method: 'post', tlsVerification: true },
  payload,
});

const base = (postMeetingActions: unknown[] = []): Settings => ({
  documentTemplates: templates,
  defaultTemplateId: 't1',
  postMeetingActions,
  audioRecordingEnabled: true,
});

const quiet: Answers = {
  export_preview_template: 'rendered',
  settings_update_post_meeting_action: null,
  settings_update_document_template: null,
  settings_add_post_meeting_action: null,
  settings_add_document_template: null,
  settings_reorder_post_meeting_actions: null,
  settings_delete_post_meeting_action: null,
  settings_delete_document_template: null,
  settings_get_default_template_body: '# {title}\n{notes}',
  settings_has_webhook_auth: false,
  settings_get_webhook_headers: [],
  db_fetch_meetings: [],
};

let update: ReturnType<typeof vi.fn>;

async function open(settings: Settings, answers: Answers = {}) {
  update = vi.fn();
  const page = renderInPage(<ExportsTab settings={settings} update={update} reset={() => {}} />, { ...quiet, ...answers });
  await act(flush);
  return page;
}

const press = async (name: string | RegExp, within_: HTMLElement = document.body) => {
  fireEvent.click(within(within_).getByRole('button', { name }));
  await act(flush);
};
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.message]);
const row = (id: string) => document.querySelector<HTMLElement>(`[data-action-id="${id}"]`)!;
const type = (label: string, text: string) => fireEvent.input(screen.getByRole('textbox', { name: label }), { target: { value: text } });

beforeEach(() => useToastStore.setState({ toasts: [] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('document templates', () => {
  it('lists each template with its sections and writes the default choice', async () => {
    await open(base());
    expect(screen.getAllByTestId('export-template-sections').map((e) => e.textContent)).toEqual(['summary', 'notes, transcript']);
    expect(screen.getByRole('radio', { name: 'Use Brief by default' })).toHaveProperty('checked', true);
    fireEvent.click(screen.getByRole('radio', { name: 'Use Full by default' }));
    expect(update).toHaveBeenCalledWith({ defaultTemplateId: 't2' });
  });

  it('adds "New template" with the default body, opened, and a duplicate with the unsaved edits', async () => {
    const page = await open(base([]), {});
    await press('New template');
    const [added] = page.callsOf('settings_add_document_template') as { template: { id: string; name: string; body: string } }[];
    expect(added!.template).toMatchObject({ name: 'New template', body: '# {title}\n{notes}' });

    await press(/^Brief/);
    type('Template name', 'Brief');
    type('Template body', 'edited {chapters}');
    await press('Duplicate Brief');
    expect((page.callsOf('settings_add_document_template')[1] as { template: unknown }).template).toMatchObject({
      name: 'Brief copy',
      body: 'edited {chapters}',
    });
  });

  it('names a new template uniquely and reports a default body that cannot be read', async () => {
    const taken = { ...base(), documentTemplates: [...templates, { id: 't3', name: 'New template', body: '' }] };
    const page = await open(taken);
    await press('New template');
    expect((page.callsOf('settings_add_document_template')[0] as { template: { name: string } }).template.name).toBe('New template 2');

    cleanup();
    await open(base(), { settings_get_default_template_body: refusal('disk on fire') });
    await press('New template');
    expect(toasts()).toContainEqual(["Couldn't add template", 'disk on fire']);
  });

  it('deletes on the second click and shows the refusal of the last template', async () => {
    const page = await open(base(), { settings_delete_document_template: refusal("the last document template can't be deleted") });
    await press('Delete Brief');
    expect(page.callsOf('settings_delete_document_template')).toEqual([]);
    await press('Delete Brief');
    expect(page.callsOf('settings_delete_document_template')).toEqual([{ templateId: 't1' }]);
    expect(toasts()).toContainEqual(["Couldn't delete template", "the last document template can't be deleted"]);
  });

  it('previews the body 200 ms after the last change, and shows nothing when the render fails', async () => {
    vi.useFakeTimers();
    const page = renderInPage(<ExportsTab settings={base()} update={vi.fn()} reset={() => {}} />, {
      ...quiet,
      export_preview_template: ({ body }) => (body === 'bad {' ? refusal('no') : `rendered ${body}`),
    });
    fireEvent.click(screen.getByRole('button', { name: /^Brief/ }));
    await act(async () => vi.advanceTimersByTime(200));
    await act(settle);
    expect(screen.getByTestId('export-template-preview').textContent).toBe('rendered # {title}\n{summary}');

    type('Template body', 'bad');
    await act(async () => vi.advanceTimersByTime(100));
    type('Template body', 'bad {');
    await act(async () => vi.advanceTimersByTime(199));
    expect(page.callsOf('export_preview_template').map((a) => a.body)).toEqual(['# {title}\n{summary}']);
    await act(async () => vi.advanceTimersByTime(1));
    await act(settle);
    expect(page.callsOf('export_preview_template').map((a) => a.body)).toEqual(['# {title}\n{summary}', 'bad {']);
    expect(screen.getByTestId('export-template-preview').textContent).toBe('');
  });

  it('hides a failed rename of a template deleted meanwhile, and shows any other failure', async () => {
    await open(base(), { settings_update_document_template: ({ partial }) => refusal((partial as { name: string }).name === 'Gone' ? 'no document template with id t1' : 'disk full') });
    await press(/^Brief/);
    type('Template name', 'Gone');
    fireEvent.blur(screen.getByRole('textbox', { name: 'Template name' }));
    await act(flush);
    expect(toasts()).toEqual([]);
    type('Template name', 'Other');
    fireEvent.blur(screen.getByRole('textbox', { name: 'Template name' }));
    await act(flush);
    expect(toasts()).toEqual([["Couldn't update template", 'disk full']]);
  });
});

describe('post-meeting actions', () => {
  it('says so when there are none, and adds a preset switched off, uniquely named and opened', async () => {
    const page = await open(base([{ ...hookAction(), name: 'Slack' }]));
    await press('Add action');
    const sheet = screen.getByTestId('add-action-sheet');
    expect(within(sheet).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Export to a markdown fileWrite the notes into a folder on disk.',
      'Send markdown to a webhookDeliver the notes to an HTTP endpoint as a markdown document.',
      'Send JSON to a webhookDeliver structured meeting data an app or automation can parse.',
      'Send to DiscordPost the notes to a channel through a Discord webhook.',
      'Send to SlackPost the notes to a channel through a Slack incoming webhook.',
    ]);
    await press(/Send to Slack/, sheet);
    const [added] = page.callsOf('settings_add_post_meeting_action') as { action: Record<string, unknown> }[];
    expect(added!.action).toMatchObject({ name: 'Slack 2', enabled: false, destination: { kind: 'slack', url: null } });
    expect(screen.queryByTestId('add-action-sheet')).toBeNull();

    cleanup();
    await open(base([]));
    expect(screen.getByTestId('export-actions').textContent).toContain('No actions yet.');
  });

  it('moves an action with every id in the new order, never past the ends, and deletes on the second click', async () => {
    const page = await open(base([folderAction('a', 'First'), folderAction('b', 'Second', { directory: '/other' })]));
    expect(screen.getByRole('button', { name: 'Move First up the list' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Move Second down the list' })).toHaveProperty('disabled', true);
    await press('Move Second up the list');
    expect(page.callsOf('settings_reorder_post_meeting_actions')).toEqual([{ actionIds: ['b', 'a'] }]);
    await press('Delete Second');
    await press('Delete Second');
    expect(page.callsOf('settings_delete_post_meeting_action')).toEqual([{ actionId: 'b' }]);
  });

  it('switches Auto-export with only that key, and keeps a vanished action quiet', async () => {
    const page = await open(base([folderAction('a', 'First')]), {
      settings_update_post_meeting_action: refusal('no post-meeting action with id a'),
    });
    fireEvent.click(screen.getByRole('switch', { name: 'Auto-export with First' }));
    await act(flush);
    expect(page.callsOf('settings_update_post_meeting_action')).toEqual([{ actionId: 'a', partial: { enabled: true } }]);
    expect(toasts()).toEqual([]);
  });

  it('keeps an action of an unknown kind as it is: no switch, and the newer-version text', async () => {
    await open(base([{ id: 'x', name: 'Mail', enabled: false, destination: { kind: 'email', to: 'a@b.c' }, payload: { format: 'document' } }]));
    expect(screen.getByTestId('export-action-summary').textContent).toBe('Not supported by this version of vorma (email)');
    expect(screen.getByRole('switch', { name: 'Auto-export with Mail' })).toHaveProperty('disabled', true);
    await press(/^Mail/);
    expect(row('x').textContent).toContain('This action was set up by a newer version of vorma.');
    expect(screen.queryByLabelText('Action name')).toBeNull();
  });
});

describe('the folder editor', () => {
  it('warns on both actions that write the same file, naming the other', async () => {
    await open(base([folderAction('a', 'Notes'), folderAction('b', 'Archive')]));
    await press(/^Notes/);
    await press(/^Archive/);
    expect(screen.getAllByTestId('filename-collision').map((e) => e.textContent!.split(' ')[0])).toEqual(['Archive', 'Notes']);
  });

  it('asks for the stored rule at once and a changed one 500 ms after the last change, dropping an older answer', async () => {
    vi.useFakeTimers();
    const slow = deferred<unknown>();
    const page = renderInPage(<ExportsTab settings={base([folderAction('a', 'Notes', { subfolderTemplate: '{year}' })])} update={vi.fn()} reset={() => {}} />, {
      ...quiet,
      export_preview_subfolder: ({ template }) => (template === '{year}' ? slow.promise : refusal('unknown token {week}')),
    });
    fireEvent.click(screen.getByRole('button', { name: /^Notes/ }));
    await act(async () => vi.advanceTimersByTime(0));
    expect(page.callsOf('export_preview_subfolder')).toEqual([{ template: '{year}', startedAt: SAMPLE_STARTED_AT }]);
    type('Subfolder', '{week}');
    await act(async () => vi.advanceTimersByTime(499));
    expect(page.callsOf('export_preview_subfolder')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await act(settle);
    slow.resolve('2025');
    await act(settle);
    expect(screen.getByTestId('subfolder-error').textContent).toBe('unknown token {week}');
    expect(screen.queryByTestId('filename-preview')).toBeNull();
  });

  it('previews the file path and flags a name with a path separator', async () => {
    await open(base([folderAction('a', 'Notes', { subfolderTemplate: '{year}', filenameTemplate: 'a/{title}' })]), {
      export_preview_subfolder: '2025',
    });
    await press(/^Notes/);
    expect(screen.getByTestId('filename-preview').textContent).toBe('2025/a/weekly-sync.md');
    expect(screen.getByTestId('filename-invalid')).toBeTruthy();
  });

  it('writes the copied files and disables audio while audio is not recorded', async () => {
    const page = await open({ ...base([folderAction('a', 'Notes')]), audioRecordingEnabled: false });
    await press(/^Notes/);
    expect(screen.getByRole('switch', { name: 'Include audio recording' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('switch', { name: 'Include screenshots' }));
    fireEvent.click(screen.getByRole('button', { name: 'Clear folder' }));
    fireEvent.click(screen.getByRole('radio', { name: 'Full' }));
    await act(flush);
    expect(page.callsOf('settings_update_post_meeting_action').map((c) => c.partial)).toEqual([
      { destination: { screenshots: true } },
      { destination: { directory: null } },
      { payload: { format: 'document', templateId: 't2' } },
    ]);
  });

  it('backfills the ended recordings, following this action’s progress', async () => {
    const done = deferred<unknown>();
    const page = await open(base([folderAction('a', 'Notes')]), {
      db_fetch_meetings: [{ id: 'm1', state: 'ended' }, { id: 'm2', state: 'ended' }, { id: 'm3', state: 'recording' }],
      export_batch: done.promise,
    });
    await press(/^Notes/);
    expect(screen.getByText('2 completed recordings can be exported in one shot.')).toBeTruthy();
    await press('Export all');
    expect(screen.getByTestId('backfill-status').textContent).toBe('0/2…');
    act(() => page.emit('export:batch-progress', { actionId: 'other', completed: 9, total: 9, lastMeetingId: 'x' }));
    act(() => page.emit('export:batch-progress', { actionId: 'a', completed: 1, total: 2, lastMeetingId: 'm1' }));
    expect(screen.getByTestId('backfill-status').textContent).toBe('1/2…');
    fireEvent.click(screen.getByRole('button', { name: 'Export all' }));
    done.resolve({ exported: 2 });
    await act(flush);
    expect(page.callsOf('export_batch')).toEqual([{ actionId: 'a' }]);
    expect(screen.getByTestId('backfill-status').textContent).toBe('Exported 2 recordings');
  });
});

describe('the web-hook editor', () => {
  it('shows a stored header masked, drops a read overtaken by Cancel, and removes on the second click', async () => {
    const read = deferred<unknown>();
    const page = await open(base([hookAction()]), { settings_has_webhook_auth: true, settings_get_webhook_auth: read.promise, settings_set_webhook_auth: null });
    await press(/^Hook/);
    expect(screen.getByTestId('webhook-auth-masked')).toBeTruthy();
    await press('Show');
    await press('Change');
    read.resolve('Bearer secret');
    await act(flush);
    const editor = screen.getByLabelText('Authorization header value') as HTMLInputElement;
    expect([editor.type, editor.value]).toEqual(['password', '']);
    await press('Cancel');

    await press('Remove');
    await press('Click again to remove');
    expect(page.callsOf('settings_set_webhook_auth')).toEqual([{ actionId: 'h1', value: '' }]);
  });

  it('flags automatic headers, saves trimmed rows without blank names, and says the test uses the saved ones', async () => {
    const page = await open(base([hookAction()]), { settings_get_webhook_headers: [{ name: 'X-Team', value: 'blue' }], settings_set_webhook_headers: null });
    await press(/^Hook/);
    expect(screen.getByText('Send a small request now to confirm the URL, auth, and TLS settings work.')).toBeTruthy();
    await press('Add header');
    await press('Add header');
    const names = screen.getAllByLabelText('Header name');
    fireEvent.change(names[1]!, { target: { value: ' Authorization ' } });
    expect(screen.getByText("This header is set automatically and won't be sent.")).toBeTruthy();
    expect(screen.getByText('Save your custom header changes to include them in the test.')).toBeTruthy();
    await press('Save');
    expect(page.callsOf('settings_set_webhook_headers')).toEqual([
      { actionId: 'h1', headers: [{ name: 'X-Team', value: 'blue' }, { name: 'Authorization', value: '' }] },
    ]);
    expect(screen.getAllByLabelText('Header name')).toHaveLength(2);
  });

  it('offers Retry when the headers cannot be loaded', async () => {
    let calls = 0;
    await open(base([hookAction()]), { settings_get_webhook_headers: () => (++calls === 1 ? refusal('keyring locked') : []) });
    await press(/^Hook/);
    expect(toasts()).toContainEqual(["Couldn't load custom headers", 'keyring locked']);
    await press('Retry');
    expect(screen.getByRole('button', { name: 'Add header' })).toBeTruthy();
  });

  it('tests with the entered address, the stored credentials and a JSON body, and shows a failure in one line', async () => {
    const page = await open(base([hookAction({ format: 'json', sections: { transcript: false }, dateFormat: 'localized' })]), {
      settings_get_webhook_auth: 'Bearer t',
      settings_get_webhook_headers: [{ name: 'X-A', value: '1' }],
      webhook_test: { success: false, statusCode: 500, error: null },
    });
    await press(/^Hook/);
    expect(screen.getByRole('switch', { name: 'Timestamps' })).toHaveProperty('disabled', true);
    type('Webhook URL', 'http://127.0.0.1:9/other');
    await press('Send test');
    expect(page.callsOf('webhook_test')).toEqual([
      {
        url: 'http://127.0.0.1:9/other',
        method: 'POST',
        authHeader: 'Bearer t',
        headers: [{ name: 'X-A', value: '1' }],
        body: '{"test":true}',
        contentType: 'application/json',
        tlsVerification: true,
      },
    ]);
    expect(screen.getByTestId('webhook-test-result').textContent).toBe('HTTP 500');
    type('Webhook URL', ' ');
    expect(screen.getByRole('button', { name: 'Send test' })).toHaveProperty('disabled', true);
  });
});

describe('the Discord and Slack editors', () => {
  it('refuses a wrong address and tests a valid one with the channel post', async () => {
    const page = await open(base([{ id: 'd', name: 'Team', enabled: false, destination: { kind: 'discord', url: null }, payload: { format: 'document' } }]), {
      webhook_test: { success: true, statusCode: 204 },
    });
    await press(/^Team/);
    type('Webhook URL', 'https://example.org/hook');
    expect(screen.getByRole('alert').textContent).toBe("That isn't a Discord webhook URL. It starts with https://discord.com/api/webhooks/.");
    expect(screen.getByRole('button', { name: 'Send test' })).toHaveProperty('disabled', true);
    type('Webhook URL', 'https://discord.com/api/webhooks/1/x');
    await press('Send test');
    expect(page.callsOf('webhook_test')[0]).toMatchObject({ method: 'POST', authHeader: null, headers: [], contentType: 'application/json', tlsVerification: true });
    expect(screen.getByTestId('webhook-test-result').textContent).toBe('Success');
  });
});
