// "When a call starts": the behaviour every call app shares, set for all of
// them at once. When the apps differ the select shows no choice.
import { Select } from '../../../components/shared';
import { SettingsRow } from '../../../components/settings';
import { useNavigationStore } from '../../../stores/navigationStore';
import { BEHAVIOURS, everyBehaviourChange, overallHint, type Behaviour } from '../meetingApps/behaviours';
import { useCallApps } from '../meetingApps/useCallApps';

export function WhenCallStartsRow() {
  const { list, apply } = useCallApps();
  const overall = list?.overall ?? null;
  const choose = (choice: Behaviour) => {
    const change = everyBehaviourChange(choice, overall);
    // A refusal shows nowhere here: the select keeps the listed value.
    if (change) void apply(change);
  };
  return (
    <SettingsRow
      label="When a call starts"
      testId="row-when-a-call-starts"
      hint={
        <>
          {overallHint(overall)}
          <button
            type="button"
            className="text-accent-ink underline-offset-2 hover:underline"
            onClick={() => useNavigationStore.getState().navigateSettings('Meeting apps')}
          >
            Customise per app
          </button>
        </>
      }
      control={
        <Select<Behaviour | ''>
          aria-label="When a call starts"
          value={overall ?? ''}
          options={BEHAVIOURS}
          onChange={(v) => v !== '' && choose(v)}
        />
      }
    />
  );
}
