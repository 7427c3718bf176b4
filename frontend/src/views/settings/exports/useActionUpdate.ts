// Sends a partial post-meeting action; nested destination and payload objects
// merge key by key in the back end.
//
//   const updateAction = useActionUpdate();  updateAction(id, { destination: { url } });
import { useCallback } from 'react';
import { usePage } from '../../../windows/PageContext';
import { ACTION_GONE, unlessGone } from './commands';

export function useActionUpdate(): (actionId: string, partial: Record<string, unknown>) => void {
  const { bridge } = usePage();
  return useCallback(
    (actionId, partial) => {
      bridge!.settings.updatePostMeetingAction(actionId, partial).catch(unlessGone(ACTION_GONE, "Couldn't update action"));
    },
    [bridge],
  );
}
