// A failed command of a settings tab: an error toast whose title says what
// failed and whose body is the error's text as received.
//
//   bridge.settings.deletePrompt(id).catch(toastFailure("Couldn't remove prompt"));
import { errorText } from '../../bridge/pending';
import { addToast } from '../../stores/toastStore';

export function toastFailure(title: string): (error: unknown) => void {
  return (error) => {
    console.error(`[settings] ${title}:`, error);
    addToast('error', title, errorText(error));
  };
}
