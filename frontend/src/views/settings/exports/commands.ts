// How the Exports tab reports a failed change: the settings view's error
// toast, except when the item is already gone (deleted meanwhile, perhaps from
// another window), which the next settings:changed shows by itself.
//
//   bridge.settings.updatePostMeetingAction(id, partial).catch(unlessGone(ACTION_GONE, "Couldn't update action"));
import { errorText } from '../../../bridge/pending';
import { toastFailure } from '../failures';

export const ACTION_GONE = 'no post-meeting action';
export const TEMPLATE_GONE = 'no document template';

export function unlessGone(gone: string, title: string): (error: unknown) => void {
  const toast = toastFailure(title);
  return (error) => {
    if (errorText(error).includes(gone)) console.warn(`[settings] ${title}: ${errorText(error)}`);
    else toast(error);
  };
}
