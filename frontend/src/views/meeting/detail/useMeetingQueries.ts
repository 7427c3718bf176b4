// The meeting queries over this page's bridge, built once per page. The
// meeting view is drawn only where a bridge exists (MeetingView checks).
import { useMemo } from 'react';
import { usePage } from '../../../windows/PageContext';
import { meetingQueries, type MeetingQueries } from '../queries';

export function useMeetingQueries(): MeetingQueries {
  const { bridge } = usePage();
  if (!bridge) throw new Error('The meeting view needs the page bridge');
  return useMemo(() => meetingQueries(bridge), [bridge]);
}
