// The e-mail addresses that identify one speaker in calendar invitations,
// with add, remove and moving an address over from another person.
//   <SpeakerEmailsField speakerId={me.id} label={me.label} addHint={null} />
import type { Id } from '../../bridge';

export interface SpeakerEmailsFieldProps {
  speakerId: Id;
  /** The speaker's label, suggested to the back end with each binding. */
  label: string;
  /**
   * The hint of the add button: the default sentence when not given, none
   * when null.
   */
  addHint?: string | null;
}

// Being completed.
export function SpeakerEmailsField(_props: SpeakerEmailsFieldProps) {
  return <div data-testid="speaker-emails" />;
}
