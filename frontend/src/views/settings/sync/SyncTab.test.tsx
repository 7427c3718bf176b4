import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { queryKeys } from '../../../query/keys';
import { deferred, flush, meetingPage, refusal, type Answers, type MeetingPage } from '../../meeting/testing/meetingPage';
import { SyncTab } from '../tabs/SyncTab';

afterEach(cleanup);

const OFF = { state: 'off', deviceName: 'Desk', problem: null, problems: [], notices: [], devices: [], pairing: { phase: 'idle' } };
const DESK = { id: 'desk', name: 'Desk', kind: 'windows', isThisDevice: true, addedBy: null, addedByName: null, finishingSetup: false };
const LAPTOP = { id: 'laptop', name: 'Laptop', kind: 'windows', isThisDevice: false, addedBy: 'desk', addedByName: 'Desk', finishingSetup: false };
const PHONE = { id: 'phone', name: null, kind: 'phone', isThisDevice: false, addedBy: 'laptop', addedByName: 'Laptop', finishingSetup: false };
const ON = { ...OFF, state: 'idle', devices: [DESK, LAPTOP, PHONE] };

async function drawTab(answers: Answers) {
  const page = meetingPage(answers);
  const view = page.render(<SyncTab settings={{}} update={vi.fn()} reset={vi.fn()} />);
  await act(flush);
  return { page, view };
}
/** A new status, as sync:status delivers it. */
const deliver = async (page: MeetingPage, status: unknown) => {
  act(() => page.client.setQueryData(queryKeys.syncStatus, status));
  await act(flush);
};
const button = (name: string) => screen.getByRole('button', { name });
const click = async (name: string) => {
  fireEvent.click(button(name));
  await act(flush);
};

describe('Sync tab', () => {
  it('draws nothing until the first status, and the refusal when sync_status is pending', async () => {
    const { view } = await drawTab({ sync_status: new Promise(() => {}) });
    expect(view.container.textContent).toBe('');
    cleanup();
    await drawTab({});
    expect(screen.getByTestId('error-state').dataset.pending).toBe('true');
  });

  it('turns sync on with the device name and shows a failure under the row', async () => {
    const { page } = await drawTab({ sync_status: OFF, sync_turn_on: refusal("Sync isn't ready yet.") });
    expect(screen.getByText('Copy meetings to your other computers')).toBeTruthy();
    expect(screen.getByText("What's copied")).toBeTruthy();
    await click('Enable sync');
    expect(page.callsOf('sync_turn_on')).toEqual([{ deviceName: 'Desk' }]);
    expect(screen.getByRole('alert').textContent).toBe("Sync isn't ready yet.");
  });

  it('opens the feedback view from its note', async () => {
    const heard = vi.fn();
    window.addEventListener('vorma:navigate', heard);
    await drawTab({ sync_status: OFF });
    fireEvent.click(button('feedback'));
    expect((heard.mock.calls[0]![0] as CustomEvent).detail).toEqual({ kind: 'feedback' });
    window.removeEventListener('vorma:navigate', heard);
  });
});

describe('Sync join sheet', () => {
  async function openJoin(answers: Answers = {}) {
    const drawn = await drawTab({ sync_status: OFF, sync_turn_on: 'join', sync_join: null, sync_cancel_pairing: null, ...answers });
    await click('Enable sync');
    return drawn;
  }
  const codeField = () => screen.getByRole('textbox', { name: 'Code' }) as HTMLInputElement;

  it.each([
    ['lower case with spaces', 'ab12 cd34 567 890', 'AB12-CD34-567-890', false],
    ['hyphens of its own', 'ab12-cd34-567890', 'AB12-CD34-567-890', false],
    ['13 characters', 'ab12cd3456789', 'AB12-CD34-567-89', true],
    ['a letter in the code part', 'ab12cd34567z90', 'AB12-CD34-567-Z90', true],
  ])('takes a code in %s', async (_name, typed, shown, disabled) => {
    await openJoin();
    fireEvent.change(codeField(), { target: { value: typed } });
    expect(codeField().value).toBe(shown);
    expect(button('Join')).toHaveProperty('disabled', disabled);
  });

  it('joins with the parsed code, then follows the pairing to its end', async () => {
    const { page } = await openJoin();
    fireEvent.change(codeField(), { target: { value: 'ab12 cd34 567 890' } });
    await click('Join');
    expect(page.callsOf('sync_join')).toEqual([{ label: 'AB12CD34', code: '567890', deviceName: 'Desk' }]);
    expect(screen.getByText('Connecting…')).toBeTruthy();
    await deliver(page, { ...OFF, pairing: { phase: 'awaitingConfirm', other: 'Laptop', fingerprint: '482 193' } });
    expect(screen.getByTestId('pairing-fingerprint').textContent).toBe('482 193');
    expect(screen.getByText('Check that Laptop shows the same number, then add this computer there.')).toBeTruthy();
    await deliver(page, { ...ON, pairing: { phase: 'done' } });
    expect(screen.getByText('This computer is added.')).toBeTruthy();
    await click('Done');
    expect(screen.queryByTestId('join-sheet')).toBeNull();
    expect(page.callsOf('sync_cancel_pairing')).toEqual([]);
  });

  it('brings the form back with the message of a failure that follows the join', async () => {
    const { page } = await openJoin();
    fireEvent.change(codeField(), { target: { value: 'AB12CD34567890' } });
    await click('Join');
    await deliver(page, { ...OFF, pairing: { phase: 'failed', message: 'That code has expired.' } });
    expect(codeField().value).toBe('AB12-CD34-567-890');
    expect(screen.getByRole('alert').textContent).toBe('That code has expired.');
  });

  it('shows a refused join under the field, and cancels a joined pairing closed midway', async () => {
    const { page } = await openJoin({ sync_join: refusal('Sync is already on.') });
    fireEvent.change(codeField(), { target: { value: 'AB12CD34567890' } });
    await click('Join');
    expect(screen.getByRole('alert').textContent).toBe('Sync is already on.');
    cleanup();

    const second = await openJoin();
    fireEvent.change(codeField(), { target: { value: 'AB12CD34567890' } });
    await click('Join');
    await deliver(second.page, { ...OFF, pairing: { phase: 'awaitingConfirm', other: 'Laptop', fingerprint: '1' } });
    await click('Close');
    expect(second.page.callsOf('sync_cancel_pairing')).toHaveLength(1);
    expect(page.callsOf('sync_cancel_pairing')).toHaveLength(0);
  });

  it('withdraws a join that lands after its sheet was closed', async () => {
    const join = deferred();
    const { page } = await openJoin({ sync_join: join.promise });
    fireEvent.change(codeField(), { target: { value: 'AB12CD34567890' } });
    await click('Join');
    await click('Close');
    expect(screen.queryByTestId('join-sheet')).toBeNull();
    expect(page.callsOf('sync_cancel_pairing')).toEqual([]);
    await act(async () => join.resolve(null));
    await act(flush);
    expect(page.callsOf('sync_cancel_pairing')).toHaveLength(1);
  });

  it('starts a separate group instead, closing on success', async () => {
    const { page } = await openJoin({ sync_enable: null });
    await click('Start a separate group instead');
    expect(page.callsOf('sync_enable')).toEqual([{ deviceName: 'Desk' }]);
    expect(screen.queryByTestId('join-sheet')).toBeNull();
  });
});

describe('Sync active panel', () => {
  it('shows the status, the devices and their hints, and marks notices seen once', async () => {
    const { page } = await drawTab({ sync_status: { ...ON, notices: ['Laptop was removed.'], sending: { count: 2, to: 'Laptop' } }, sync_notices_seen: null });
    expect(screen.getByText('Sending 2 meetings to Laptop')).toBeTruthy();
    expect(screen.getByText('Laptop was removed.')).toBeTruthy();
    expect(page.callsOf('sync_notices_seen')).toHaveLength(1);
    const devices = within(screen.getByTestId('sync-devices'));
    expect(devices.getByText('This computer')).toBeTruthy();
    expect(devices.getByText('Your phone')).toBeTruthy();
    expect(devices.getByText('Added by Laptop')).toBeTruthy();
    await deliver(page, { ...ON, notices: ['Laptop was removed.', 'Another.'] });
    await deliver(page, { ...ON, notices: [] });
    await deliver(page, { ...ON, notices: ['Again.'] });
    expect(page.callsOf('sync_notices_seen')).toHaveLength(2);
  });

  it('offers to remove the phone a computer added from the same question', async () => {
    const { page } = await drawTab({ sync_status: ON, sync_remove_device: null });
    const laptopRow = screen.getByText('Laptop', { selector: 'span' }).closest('[role="group"]') as HTMLElement;
    fireEvent.click(within(laptopRow).getByRole('button', { name: 'Remove' }));
    const dialog = within(screen.getByRole('alertdialog', { name: 'Remove Laptop?' }));
    expect(dialog.getByText(/^Removing a computer stops new meetings reaching it\./)).toBeTruthy();
    expect(dialog.getByText('It added:')).toBeTruthy();
    fireEvent.click(dialog.getByRole('button', { name: 'Remove Your phone' }));
    await act(flush);
    expect(page.callsOf('sync_remove_device')).toEqual([{ id: 'phone' }]);
    fireEvent.click(dialog.getByRole('button', { name: 'Remove' }));
    await act(flush);
    expect(page.callsOf('sync_remove_device')).toEqual([{ id: 'phone' }, { id: 'laptop' }]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('starts again from this computer when stopped, and shows a failure in the panel', async () => {
    const { page } = await drawTab({ sync_status: { ...ON, state: 'stopped' }, sync_reset: refusal('The sync server is unreachable.') });
    expect(screen.getByText("Sync isn't working right now.")).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add a computer' })).toBeNull();
    await click('Start again from this computer');
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Start again' }));
    await act(flush);
    expect(page.callsOf('sync_reset')).toEqual([{}]);
    expect(screen.getByRole('alert').textContent).toBe('The sync server is unreachable.');
  });

  it('leaves the group after asking', async () => {
    const { page } = await drawTab({ sync_status: ON, sync_leave: null });
    await click('Stop syncing');
    expect(screen.getByRole('alertdialog', { name: 'Stop syncing on this computer?' })).toBeTruthy();
    fireEvent.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Stop syncing' }));
    await act(flush);
    expect(page.callsOf('sync_leave')).toEqual([{}]);
  });
});

describe('Sync pairing sheets', () => {
  it('cancels on close while the code shows; a reopened sheet gets a new code and a late first answer is cancelled', async () => {
    const first = deferred();
    const offers = [first.promise, { label: 'ZZ99YY88', code: '654321' }, { label: 'AB12CD34', code: '123456' }];
    const { page } = await drawTab({ sync_status: ON, sync_start_pairing: () => offers.shift(), sync_cancel_pairing: null });

    // Closed before its offer arrived, reopened at once.
    await click('Add a computer');
    expect(screen.getByText('Connecting…')).toBeTruthy();
    await click('Close');
    await click('Add a computer');
    // The second start waits for the first, whose late offer is withdrawn before it runs.
    expect(screen.getByText('Connecting…')).toBeTruthy();
    await act(async () => first.resolve({ label: 'OLD00000', code: '000000' }));
    await act(flush);
    expect(page.calls.filter((c) => c.cmd.startsWith('sync_') && c.cmd !== 'sync_status').map((c) => c.cmd)).toEqual([
      'sync_start_pairing',
      'sync_cancel_pairing',
      'sync_start_pairing',
    ]);
    expect(screen.getByTestId('pairing-code').textContent).toBe('ZZ99YY88-654321');

    await click('Close');
    expect(page.callsOf('sync_cancel_pairing')).toHaveLength(2);
    await click('Add a computer');
    expect(screen.getByTestId('pairing-code').textContent).toBe('AB12CD34-123456');
    expect(page.callsOf('sync_start_pairing')).toHaveLength(3);
  });

  it('follows the status once it shows the pairing under way, and confirms the fingerprint', async () => {
    const { page } = await drawTab({
      // A stale offer of an earlier pairing in the status is not followed.
      sync_status: { ...ON, pairing: { phase: 'offering', label: 'OLD00000', code: '000000' } },
      sync_start_pairing: { label: 'AB12CD34', code: '123456' },
      sync_confirm_pairing: null,
      sync_cancel_pairing: null,
    });
    await click('Add a computer');
    expect(screen.getByTestId('pairing-code').textContent).toBe('AB12CD34-123456');
    await deliver(page, { ...ON, pairing: { phase: 'awaitingConfirm', other: 'Laptop', fingerprint: '482 193' } });
    expect(screen.getByText('Is this Laptop?')).toBeTruthy();
    expect(screen.getByText('Check that it shows the same number.')).toBeTruthy();
    await click('Yes, add it');
    expect(page.callsOf('sync_confirm_pairing')).toEqual([{}]);
    await deliver(page, { ...ON, pairing: { phase: 'done' } });
    expect(screen.getByText('Your other computer is added.')).toBeTruthy();
    await click('Done');
    expect(page.callsOf('sync_cancel_pairing')).toEqual([]);
  });

  it('shows a phone offer as an image, and a failed start with "Try again"', async () => {
    const starts = [refusal('The relay is unreachable.'), { qrSvg: '<svg xmlns="http://www.w3.org/2000/svg"><script>x()</script></svg>' }];
    await drawTab({ sync_status: ON, sync_start_phone_pairing: () => starts.shift(), sync_cancel_pairing: null });
    await click('Add a phone');
    expect(screen.getByRole('alert').textContent).toBe('The relay is unreachable.');
    await click('Try again');
    const qr = screen.getByRole('img', { name: 'QR code' }) as HTMLImageElement;
    expect(qr.src.startsWith('data:image/svg+xml')).toBe(true);
    expect(qr.width).toBe(240);
    // The picture's markup stays out of the page.
    expect(document.querySelector('script')).toBeNull();
    expect(screen.getByText('App Store').closest('a')).toBeTruthy();
  });

  it('keeps the offer\'s QR code once the status shows the phone invitation, and never takes one from the status', async () => {
    const { page } = await drawTab({
      sync_status: ON,
      sync_start_phone_pairing: { qrSvg: '<svg xmlns="http://www.w3.org/2000/svg" id="offer"/>', payload: '{"secret":"s"}', expiresAt: 1 },
      sync_cancel_pairing: null,
    });
    await click('Add a phone');
    const src = () => (screen.getByRole('img', { name: 'QR code' }) as HTMLImageElement).src;
    expect(decodeURIComponent(src())).toContain('id="offer"');
    await deliver(page, { ...ON, pairing: { phase: 'showingQr', expiresAt: 1, qrSvg: '<svg id="status"/>' } });
    expect(decodeURIComponent(src())).toContain('id="offer"');
    await deliver(page, { ...ON, pairing: { phase: 'awaitingConfirm', other: 'Phone', fingerprint: '1' } });
    expect(screen.queryByRole('img', { name: 'QR code' })).toBeNull();
  });

  it('shows a failed pairing with its message', async () => {
    const { page } = await drawTab({ sync_status: ON, sync_start_pairing: { label: 'AB12CD34', code: '123456' }, sync_cancel_pairing: null });
    await click('Add a computer');
    await deliver(page, { ...ON, pairing: { phase: 'awaitingConfirm', other: 'Laptop', fingerprint: '1' } });
    await deliver(page, { ...ON, pairing: { phase: 'failed', message: 'The other computer said no.' } });
    expect(screen.getByRole('alert').textContent).toBe('The other computer said no.');
    // The sheet's own close button, and the failure's.
    fireEvent.click(screen.getAllByRole('button', { name: 'Close' })[1]!);
    await act(flush);
    expect(page.callsOf('sync_cancel_pairing')).toEqual([]);
  });

  it('cancels a pairing under way when the tab goes away', async () => {
    const { page, view } = await drawTab({ sync_status: ON, sync_start_pairing: { label: 'AB12CD34', code: '123456' }, sync_cancel_pairing: null });
    await click('Add a computer');
    view.unmount();
    await act(flush);
    expect(page.callsOf('sync_cancel_pairing')).toHaveLength(1);
  });
});
