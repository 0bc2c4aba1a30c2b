// What the tests know of the demonstration page: its title and the fields' values on a new page.

export const SERVER_TITLE = 'uniGUI KWIL (Quorvane  Project)';

// The fields of a new page, by control name, as an event request carries them.
export const START_FIELDS = {
  cbFonteAwesomeIcon: 'at' + ' '.repeat(18),
  cbTandsBrands: 'facebook   ',
  cbPrimary: 'info    ',
  cbAutoHide: true,
  cbPosition: 'TopRight ',
  edDelay: '5000',
  cbUrl: 'https://www.tolvenar.com/',
  cbImg: 'tolvenar.png',
  cbSounds: 'bold-beep',
  cbBadgeType: 'bg-info',
  edBadgeInfo: 'New',
  edTitle: '',
  cbCalback: true,
  edMsg: '',
};
