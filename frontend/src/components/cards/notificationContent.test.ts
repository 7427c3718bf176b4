// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { time, timeRange } from '../../format/dates';
import { countWord, notificationActions, notificationContent, readNotification, recordingUnderWay } from './notificationContent';

const card = (type: string, data: Record<string, unknown> = {}) => notificationContent({ id: 'n', type, data });
const texts = (type: string, data: Record<string, unknown> = {}) => {
  const c = card(type, data);
  return [c.title, c.subtitle];
};

const start = new Date(2026, 2, 3, 14, 0).getTime() / 1000;
const end = start + 45 * 60;

describe('notification texts by type', () => {
  it.each([
    ['call.inProgress', { appShortName: 'Zoom', appName: 'zoom.us' }, 'Zoom is using your microphone', 'Do you want to record this call?'],
    ['call.inProgress', { appName: 'Slack', candidateCount: 1 }, 'Slack is using your microphone', 'A calendar event matches this call'],
    ['call.inProgress', { candidateCount: 3 }, 'A call is in progress', 'Three calendar events match this call'],
    ['call.inProgress', { candidateCount: 5 }, 'A call is in progress', 'Five calendar events match this call'],
    ['call.inProgress', { candidateCount: 7 }, 'A call is in progress', '7 calendar events match this call'],
    ['call.inProgress', { candidateCount: 0 }, 'A call is in progress', 'Do you want to record this call?'],
    ['meeting.starting', {}, 'Upcoming event', 'Starting soon'],
    ['meeting.starting', { meetingTitle: 'Standup', minutesUntilStart: 0 }, 'Standup', 'Starting now'],
    ['meeting.starting', { minutesUntilStart: -2 }, 'Upcoming event', 'Starting now'],
    ['meeting.starting', { minutesUntilStart: 1 }, 'Upcoming event', 'Starts in 1 minute'],
    ['meeting.starting', { minutesUntilStart: 5 }, 'Upcoming event', 'Starts in 5 minutes'],
    ['recording.started', { startedOrigin: 'manual' }, 'Recording started', 'Recording until you stop it'],
    ['recording.started', { startedOrigin: 'call', appName: 'Teams' }, 'Recording started', 'Started when a call began in Teams'],
    ['recording.started', {}, 'Recording started', 'Started when a call began'],
    ['recording.started', { meetingTitle: 'Sync', appName: 'Meet' }, 'Recording Sync', 'A call in Meet matched your calendar'],
    ['recording.started', { meetingTitle: 'Sync', startedOrigin: 'manual', appName: 'Meet' }, 'Recording Sync', 'Linked to an event in your calendar'],
    ['recording.started', { meetingTitle: 'Sync' }, 'Recording Sync', 'Linked to an event in your calendar'],
    ['recording.unlinked', { meetingTitle: 'Sync' }, 'Unlinked from Sync', 'Recording as a new meeting'],
    ['recording.unlinked', {}, 'Event unlinked', 'Recording as a new meeting'],
    ['recording.kept', {}, 'The recording was already saved', 'You can delete it from Meetings'],
    ['recording.quiet', { quietReason: 'noAutoStop', meetingTitle: 'Sync' }, 'Still recording Sync', 'This call is set to stop manually'],
    ['recording.quiet', { quietReason: 'noAutoStop' }, 'Still recording this meeting', 'This call is set to stop manually'],
    ['recording.quiet', { silentMinutes: 1, appName: 'Zoom' }, 'No one has spoken for 1 minute', 'Still recording until Zoom releases the microphone'],
    ['recording.quiet', { silentMinutes: 12 }, 'No one has spoken for 12 minutes', 'Still recording until you stop it'],
    ['recording.quiet', { silentMinutes: 0 }, 'No one has spoken for a while', 'Still recording until you stop it'],
    ['recording.disclosure', {}, "Let people know you're recording", 'Everyone on this call is being transcribed'],
    ['recording.autoStopped', { meetingTitle: 'Sync', appShortName: 'Zoom' }, 'Stopped recording Sync', 'Zoom released the microphone'],
    ['recording.autoStopped', {}, 'Stopped recording this meeting', 'The call app released the microphone'],
    ['recording.discardable', { discardableReason: 'nothingCaptured' }, 'No speech was recorded', 'Nothing was heard from you or anyone else'],
    ['recording.discardable', { discardableReason: 'onlyYou' }, 'Only your voice was recorded', 'No one else was heard on this call'],
    ['summary.failed', { meetingTitle: 'Sync' }, "Couldn't summarise Sync", 'The summary stopped before it finished'],
    ['summary.failed', {}, "Couldn't summarise your meeting", 'The summary stopped before it finished'],
    ['update.available', { version: '2.1.0' }, 'Update 2.1.0 ready', 'Restart to install the latest version'],
    ['update.available', { version: '2.1.0', downloaded: false }, 'Update 2.1.0 available', 'Open vorma to download and install it'],
    ['update.available', { downloaded: true }, 'Update ready', 'Restart to install the latest version'],
    ['update.available', { downloaded: false }, 'Update available', 'Open vorma to download and install it'],
    ['update.installed', { version: '2.1.0' }, 'Updated to v2.1.0', 'Installed and running'],
    ['update.installed', {}, 'Updated successfully', 'Installed and running'],
    ['agent.proposal', {}, 'Next steps from your meeting', 'The assistant could do one thing'],
    ['agent.proposal', { proposedActions: 1 }, 'Next steps from your meeting', 'The assistant could do one thing'],
    ['agent.proposal', { proposedActions: 4 }, 'Next steps from your meeting', 'The assistant could do four things'],
    ['agent.proposal', { proposedActions: 9 }, 'Next steps from your meeting', 'The assistant could do 9 things'],
    ['agent.left', {}, 'The assistant window is hidden', 'It will reappear before your next meeting'],
    ['notification.test', {}, 'Notifications appear here', 'They disappear based on your Auto-dismiss setting'],
    ['something.new', { meetingTitle: 'Sync' }, 'Notification', ''],
  ])('%s %j', (type, data, title, subtitle) => {
    expect(texts(type, data)).toEqual([title, subtitle]);
  });

  it('a blank short name falls back to the app name', () => {
    expect(card('call.inProgress', { appShortName: ' ', appName: 'Webex' }).title).toBe('Webex is using your microphone');
  });

  it('titles carry the time range only when both scheduled times are given', () => {
    const range = timeRange(start, end);
    expect(card('meeting.starting', { meetingTitle: 'Design review', scheduledStart: start, scheduledEnd: end }).title).toBe(
      `Design review (${range})`,
    );
    expect(card('recording.started', { meetingTitle: 'Design review', scheduledStart: start, scheduledEnd: end }).title).toBe(
      `Recording Design review (${range})`,
    );
    expect(card('meeting.starting', { meetingTitle: 'Design review', scheduledStart: start }).title).toBe('Design review');
  });

  it('a failed summary without a title names its start time when known', () => {
    expect(card('summary.failed', { meetingStartedAt: start }).title).toBe(`Couldn't summarise your meeting from ${time(start)}`);
    expect(card('summary.failed', { meetingTitle: 'Sync', meetingStartedAt: start }).title).toBe("Couldn't summarise Sync");
  });
});

describe('notification tone and buttons', () => {
  it.each([
    ['call.inProgress', {}, 'accent', "Don't record", false, []],
    ['meeting.starting', {}, 'info', 'Dismiss', false, []],
    ['recording.started', {}, 'rec', 'OK', true, ['decline']],
    ['recording.unlinked', {}, 'rec', 'OK', true, []],
    ['recording.kept', {}, 'ink-3', 'OK', false, []],
    ['recording.quiet', { quietReason: 'noAutoStop' }, 'rec', 'OK', true, []],
    ['recording.quiet', {}, 'info', 'OK', true, []],
    ['recording.disclosure', {}, 'info', 'OK', false, []],
    ['recording.autoStopped', {}, 'ink-3', 'OK', true, []],
    ['recording.discardable', { discardableReason: 'nothingCaptured' }, 'ink-3', 'Keep this recording', true, ['discard']],
    ['recording.discardable', {}, 'accent', 'Keep this recording', true, ['discard']],
    ['summary.failed', {}, 'warn', 'OK', true, []],
    ['update.available', {}, 'info', 'Restart later', false, []],
    ['update.available', { downloaded: false }, 'info', 'OK', true, []],
    ['update.installed', {}, 'good', 'OK', true, []],
    ['agent.proposal', {}, 'ink-3', 'OK', true, []],
    ['agent.left', {}, 'info', 'OK', true, []],
    ['notification.test', {}, 'info', 'OK', false, []],
    ['unknown', {}, 'ink-3', 'OK', false, []],
  ])('%s %j', (type, data, tone, safe, quiet, danger) => {
    const c = card(type, data);
    expect([c.accentClass, c.safeLabel, c.quietActions, c.dangerActions]).toEqual([tone, safe, quiet, danger]);
  });

  it('only recordings under way pulse', () => {
    expect(['recording.started', 'recording.quiet', 'recording.kept', 'recording.autoStopped', 'meeting.starting'].map(recordingUnderWay)).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});

describe('notification records', () => {
  it('counts two to five as words, others as digits', () => {
    expect([1, 2, 3, 4, 5, 6, 12].map(countWord)).toEqual(['1', 'Two', 'Three', 'Four', 'Five', '6', '12']);
  });

  it('reads the actions in order and drops those without an id', () => {
    expect(notificationActions({ actions: [{ id: 'a', label: 'A' }, { label: 'No id' }, 'junk', { id: 'b' }] })).toEqual([
      { id: 'a', label: 'A' },
      { id: 'b', label: 'b' },
    ]);
    expect(notificationActions({ actions: 'none' })).toEqual([]);
  });

  it('reads a record with its data, and a flat record as its own data', () => {
    expect(readNotification('n1', { id: 'n1', type: 'agent.left', timestamp: 5, data: { x: 1 } })).toEqual({
      id: 'n1',
      type: 'agent.left',
      timestamp: 5,
      data: { x: 1 },
    });
    expect(readNotification('n2', { type: 'agent.left', appName: 'Zoom' }).data).toEqual({ type: 'agent.left', appName: 'Zoom' });
    expect(readNotification('n3', null)).toEqual({ id: 'n3', type: '', data: {} });
  });
});
