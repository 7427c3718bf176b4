import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { flush, refusal, renderInPage, type Answers } from '../../meeting/testing/meetingPage';
import { useLinkGeneration, useOutlookStore } from '../../../components/recording/outlook';
import { useNavigationStore } from '../../../stores/navigationStore';
import { time } from '../../../format/dates';
import { MeetingAppsTab } from '../tabs/MeetingAppsTab';
import { callAppsAnswer } from './fixtures';

afterEach(() => {
  cleanup();
  useLinkGeneration.setState({ generation: null });
  useOutlookStore.setState({ last: null });
});

async function open(answers: Answers = {}) {
  const page = renderInPage(<MeetingAppsTab settings={{}} update={() => {}} reset={() => {}} />, {
    call_apps_list: callAppsAnswer(),
    ...answers,
  });
  await act(flush);
  return page;
}

const unknown = (id: string) => document.querySelector(`[data-testid="unknown-app"][data-id="${id}"]`) as HTMLElement;
const menuItem = async (menu: string, item: string) => {
  fireEvent.click(screen.getByRole('button', { name: menu }));
  fireEvent.click(within(screen.getByRole('menu')).getByRole('menuitem', { name: item }));
  await act(flush);
};

describe('meeting apps list', () => {
  it('lists unknown programs, the apps by name and the ignored programs', async () => {
    await open();
    expect(screen.getByRole('heading', { name: 'Meeting apps' })).toBeTruthy();
    expect(unknown('electron').textContent).toContain('On the microphone now');
    // The locale's time, with its own hour style ("10:13 PM" in en-US), not a 24-hour clock.
    expect(unknown('mumble').textContent).toContain(`Last used the microphone at ${time(1_700_000_000)} · mumble`);
    expect(screen.getByText('Your meeting apps')).toBeTruthy();
    const apps = [...document.querySelectorAll('[data-testid="call-app"]')].map((r) => r.getAttribute('data-key'));
    expect(apps).toEqual(['u1', 'teams', 'zoom']);
    expect(screen.getByRole('radiogroup', { name: 'When Zoom starts using the microphone' })).toBeTruthy();
    const ignored = screen.getByTestId('ignored-apps').textContent;
    expect(ignored).toContain('vormaAlways ignored');
    expect(ignored).toContain('Google ChromeBuilt-in app');
  });

  it('shows a refused addition in the row, naming the program', async () => {
    const page = await open({ call_apps_apply: refusal('shared_host') });
    await menuItem('Add electron', 'Zoom');
    expect(page.callsOf('call_apps_apply')).toEqual([
      { change: { kind: 'assign', id: 'electron', to: { kind: 'existing', key: 'zoom' } }, linkGeneration: null },
    ]);
    expect(within(unknown('electron')).getByRole('alert').textContent).toBe("electron runs many apps, so vorma can't tell them apart.");
  });

  it('refuses the 49th own app in the new-app form', async () => {
    const page = await open({ call_apps_apply: refusal('cap') });
    await menuItem('Add Mumble', 'New meeting app…');
    const form = screen.getByRole('group', { name: 'New meeting app' });
    expect(within(form).getByRole('textbox', { name: 'Name' })).toHaveProperty('value', 'Mumble');
    fireEvent.click(within(form).getByRole('button', { name: 'Add' }));
    await act(flush);
    expect(page.callsOf('call_apps_apply')[0]).toEqual({
      change: { kind: 'assign', id: 'mumble', to: { kind: 'new', name: 'Mumble', browser: false, behaviour: 'ask' } },
      linkGeneration: null,
    });
    expect(within(form).getByRole('alert').textContent).toBe('You can make up to 48 meeting apps of your own.');
    fireEvent.change(within(form).getByRole('textbox', { name: 'Name' }), { target: { value: '  ' } });
    expect(within(form).queryByRole('alert')).toBeNull();
    expect(within(form).getByRole('button', { name: 'Add' })).toHaveProperty('disabled', true);
  });

  it('binds an addition to the waiting recording and offers the way back to it', async () => {
    useLinkGeneration.setState({ generation: 4 });
    useOutlookStore.setState({
      last: { meetingId: 'm9', generation: 4, revision: 1, live: { link: { kind: 'app', app: { key: 'u1', name: 'Jitsi' }, leaving: null } } as never },
    });
    const page = await open({ call_apps_apply: {} });
    expect(screen.getByText('Add the app your call is in, and vorma will stop this recording when the call ends.')).toBeTruthy();
    await menuItem('Add Mumble', 'Jitsi');
    expect(page.callsOf('call_apps_apply')).toEqual([
      { change: { kind: 'assign', id: 'mumble', to: { kind: 'existing', key: 'u1' } }, linkGeneration: 4 },
    ]);
    expect(screen.getByRole('status').textContent).toContain(
      'Added Jitsi. This recording will stop when Jitsi stops using the microphone.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Back to the recording' }));
    expect(useNavigationStore.getState().view).toEqual({ kind: 'live', meetingId: 'm9' });
  });

  it('says only "Added" without a waiting recording', async () => {
    useLinkGeneration.setState({ generation: 3 });
    await open({ call_apps_apply: {} });
    await menuItem('Add Mumble', 'Jitsi');
    expect(screen.getByRole('status').textContent).toBe('Added Jitsi.');
    expect(screen.queryByRole('button', { name: 'Back to the recording' })).toBeNull();
  });

  it('sets one app’s behaviour from its radio column', async () => {
    const page = await open({ call_apps_apply: {} });
    const zoom = screen.getByRole('radiogroup', { name: 'When Zoom starts using the microphone' });
    fireEvent.click(within(zoom).getByRole('radio', { name: 'Auto-record' }));
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'setBehaviour', key: 'zoom', behaviour: 'record' }, linkGeneration: null }]);
  });

  it.each([
    [{ kind: 'known', name: 'Zoom' }, 'Zoom is already a meeting app.'],
    [{ kind: 'ignored', name: 'arecord' }, 'arecord is ignored. Stop ignoring it below to use it.'],
    [{ kind: 'unreadable' }, "vorma couldn't read that app."],
  ])('answers a picked program %o', async (picked, message) => {
    await open({ call_apps_pick: picked });
    fireEvent.click(screen.getByRole('button', { name: 'Add an app…' }));
    await act(flush);
    expect(screen.getByText(message)).toBeTruthy();
  });
});

describe('meeting app pages', () => {
  it('lists only this platform’s ids of a built-in app, and ignoring it returns to the list', async () => {
    let answer = callAppsAnswer();
    const page = await open({ call_apps_list: () => answer, call_apps_apply: {} });
    fireEvent.click(screen.getByRole('button', { name: 'Open Zoom' }));
    const ids = [...document.querySelectorAll('[data-testid="app-id"]')].map((r) => r.getAttribute('data-id'));
    expect(ids).toEqual(['zoom', 'zoomwebview']);
    expect(document.querySelector('[data-id="zoomwebview"]')?.textContent).toContain('Added by you');
    fireEvent.click(screen.getByRole('button', { name: 'Actions for zoom' }));
    const menu = within(screen.getByRole('menu'));
    expect(menu.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Jitsi', 'New meeting app…', 'Ignore']);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();

    answer = callAppsAnswer({
      builtIn: callAppsAnswer().builtIn.map((a) => (a.key === 'zoom' ? { ...a, ignored: true } : a)),
      ignored: [...callAppsAnswer().ignored, { id: 'zoom', name: 'Zoom', builtIn: true, wider: null }],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Ignore Zoom' }));
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'ignore', id: 'zoom' }, linkGeneration: null }]);
    // The back end announces the callApps domain after an accepted change,
    // which refetches the list.
    await act(() => page.client.invalidateQueries({ queryKey: ['callApps'] }));
    await act(flush);
    expect(screen.getByRole('heading', { name: 'Meeting apps' })).toBeTruthy();
    expect([...document.querySelectorAll('[data-testid="call-app"]')].map((r) => r.getAttribute('data-key'))).toEqual(['u1', 'teams']);
    expect(screen.getByTestId('ignored-apps').textContent).toContain('ZoomBuilt-in app');
  });

  it('renames a user app only when the trimmed name changes', async () => {
    const page = await open({ call_apps_apply: {} });
    fireEvent.click(screen.getByRole('button', { name: 'Open Jitsi' }));
    const name = screen.getByRole('textbox', { name: 'Name' });
    fireEvent.change(name, { target: { value: 'Jitsi  ' } });
    fireEvent.blur(name);
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([]);
    fireEvent.change(name, { target: { value: 'Jitsi Meet' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'rename', key: 'u1', name: 'Jitsi Meet' }, linkGeneration: null }]);
  });

  it('deletes a user app only on a second click, then returns to the list', async () => {
    const page = await open({ call_apps_apply: {} });
    fireEvent.click(screen.getByRole('button', { name: 'Open Jitsi' }));
    const remove = screen.getByRole('button', { name: 'Delete Jitsi' });
    fireEvent.click(remove);
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([]);
    expect(remove.textContent).toBe('Click again to delete');
    fireEvent.click(remove);
    await act(flush);
    expect(page.callsOf('call_apps_apply')).toEqual([{ change: { kind: 'delete', key: 'u1' }, linkGeneration: null }]);
    expect(screen.getByRole('heading', { name: 'Meeting apps' })).toBeTruthy();
  });

  it('shows a refused rename on the page', async () => {
    await open({ call_apps_apply: refusal('name_taken') });
    fireEvent.click(screen.getByRole('button', { name: 'Open Jitsi' }));
    const name = screen.getByRole('textbox', { name: 'Name' });
    fireEvent.change(name, { target: { value: 'Zoom' } });
    fireEvent.blur(name);
    await act(flush);
    expect(screen.getByRole('alert').textContent).toBe('Another app already goes by that name.');
  });
});
