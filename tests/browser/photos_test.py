#!/usr/bin/python3
"""Photos in the browser face, both ways, in headless Chromium against
`veltrana demo --web`: a received photo shows inline and full size; a photo
sent through the file input is acknowledged; a file that is no image is
refused where the person sees it.

    /usr/bin/python3 photos_test.py --veltrana PATH --screenshots DIR [unittest args]

It uses the harness of web_face_test.py. Every wait is on the page's state.
"""
import base64
import http.client
import os
import struct
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import web_face_test as harness


def png(width, height):
    """A small valid PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    rows = b''.join(b'\x00' + b'\x30\x90\xd0' * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


class PhotosInBrowser(harness.DemoInBrowser):
    """The page's own tests are not run again here: only those of this class."""

    def natural_width(self, css):
        return self.browser.execute_script(
            'const p = document.querySelector(arguments[0]);'
            'return p && p.complete ? p.naturalWidth : 0;', css)

    def account_online(self):
        self.wait(lambda b: b.find_element(
            By.CSS_SELECTOR, 'li.account[data-account="Demo"] .status').text == 'online',
            'the demo account online')

    def file_in_profile(self, name, content):
        path = os.path.join(self.demo.folder, name)
        with open(path, 'wb') as out:
            out.write(content)
        return path

    def uploads_left(self):
        left = []
        for folder, _, files in os.walk(self.demo.folder):
            if 'uploads' in folder.split(os.sep):
                left.extend(files)
        return left

    def fetch(self, path):
        """A GET as the page makes it: the status and the headers (lower-case names)."""
        connection = http.client.HTTPConnection('127.0.0.1', self.demo.port, timeout=harness.PATIENCE)
        try:
            connection.request('GET', path, headers={'X-Veltrana-Token': self.demo.token})
            answer = connection.getresponse()
            answer.read()
            return answer.status, {name.lower(): value for name, value in answer.getheaders()}
        finally:
            connection.close()

    def test_1_a_received_photo_shows_inline_and_full_size(self):
        self.account_online()
        self.open_conversation('contacts', 'Elliot Reyes')
        # Elliot answers every third message with a picture.
        for n in range(1, 3):
            self.type_and_send(f'a picture, please ({n})')
            self.wait_for_message('Elliot Reyes', f'You said: "a picture, please ({n})"', mine=False)
        self.type_and_send('a picture, please (3)')
        # It comes into view: the page asks for it, the messenger saves it.
        inline = '#messages li.message.photo:not(.mine) .photo img'
        self.wait(lambda b: self.natural_width(inline) > 0, 'Elliot\'s photo inline')
        width = self.natural_width(inline)
        self.element('#messages .photo-open').click()
        self.wait(lambda b: self.natural_width('#photo-overlay img') == width,
                  'the photo full size over the page')
        self.screenshot('web-photos.png')
        self.browser.switch_to.active_element.send_keys(Keys.ESCAPE)
        self.wait(lambda b: not b.find_elements(By.ID, 'photo-overlay'), 'the overlay closed')

        # Through the server: the picture by its event's number, its type
        # from its bytes and not to be guessed again; a message is no photo.
        photo = self.element('#messages li.message.photo:not(.mine) .photo').get_attribute('data-photo')
        status, headers = self.fetch(f'/api/photo/{photo}')
        self.assertEqual(status, 200)
        self.assertEqual(headers['content-type'], 'image/png')
        self.assertEqual(headers['x-content-type-options'], 'nosniff')
        message = self.element('#messages li.message.mine').get_attribute('data-id')
        self.assertEqual(self.fetch(f'/api/photo/{message}')[0], 404)
        self.assertEqual(self.fetch('/api/photo/..%2F..%2Fprofile.db')[0], 404)

        # The link shows as text; the page stays where it is.
        here = self.browser.current_url
        self.element('#messages .photo-link').click()
        field = self.element('#messages .photo-address input')
        self.wait(lambda b: field.get_attribute('value').startswith('https://'),
                  'the photo\'s address as text')
        self.assertEqual(self.browser.current_url, here)
        download = self.element('#messages .photo-download')
        self.assertIsNotNone(download.get_attribute('download'))
        self.assertTrue(download.get_attribute('href').startswith(self.demo.origin + '/api/photo/'))

    def test_2_a_photo_sent_through_the_file_input_is_acknowledged(self):
        self.account_online()
        self.open_conversation('contacts', 'Elliot Reyes')
        picture = self.file_in_profile('lake.png', png(40, 30))
        self.element('#photo-file').send_keys(picture)
        self.wait(lambda b: b.find_elements(By.CSS_SELECTOR, '#sending li.sending[data-stage="sent"]'),
                  'the photo acknowledged as sent')
        self.assertIn('lake.png', self.element('#sending li.sending .sending-name').text)
        self.wait_for_message('me', '[photo lake.png]', mine=True)
        # The private copy it was sent from is gone.
        self.wait(lambda b: self.uploads_left() == [], 'the upload removed')

    def test_3_a_file_that_is_no_image_is_refused_visibly(self):
        self.account_online()
        self.open_conversation('contacts', 'Elliot Reyes')
        words = self.file_in_profile('notes.txt', b'just some words, no picture\n')
        self.element('#photo-file').send_keys(words)
        refused = self.wait(lambda b: [n for n in b.find_elements(
            By.CSS_SELECTOR, '#sending li.sending[data-stage="failed"]')
            if 'notes.txt' in n.text], 'the refusal')[0]
        reason = refused.find_element(By.CSS_SELECTOR, '.sending-reason')
        self.assertTrue(reason.is_displayed())
        self.assertNotEqual(reason.text.strip(), '')
        self.assertEqual(self.uploads_left(), [])
        self.screenshot('web-photos-refused.png')

    def test_4_a_photo_dropped_onto_the_conversation_is_sent(self):
        self.account_online()
        self.open_conversation('contacts', 'Ana Lima')
        # A drop as the browser delivers it, with the file in its DataTransfer.
        self.browser.execute_script('''
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const carried = new DataTransfer();
            carried.items.add(new File([bytes], 'dropped.png', { type: 'image/png' }));
            const target = document.getElementById('messages');
            for (const type of ['dragenter', 'dragover', 'drop']) {
              target.dispatchEvent(new DragEvent(type,
                { bubbles: true, cancelable: true, dataTransfer: carried }));
            }''', base64.b64encode(png(20, 20)).decode())
        self.wait(lambda b: [n for n in b.find_elements(
            By.CSS_SELECTOR, '#sending li.sending[data-stage="sent"]') if 'dropped.png' in n.text],
            'the dropped photo sent')
        self.wait_for_message('me', '[photo dropped.png]', mine=True)
        # What is sent to Elliot shows with Elliot's conversation only.
        self.assertNotIn('lake.png', self.element('#sending').text)

    def test_9_the_page_logged_no_error_but_the_refusal(self):
        # Chromium logs what the policy blocks and every script error; the
        # refused upload's answer (422) is the one error expected.
        self.assert_console_clean(r'status of 422')


if __name__ == '__main__':
    harness.run_tests()
