-- A database of the first schema, before versions were recorded: the tables and indexes as the
-- program created them, a few rows, and id sequences that ran ahead of the largest ids.
CREATE TABLE Images (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, radif_info bigint NOT NULL, fldfile bytea NOT NULL);
CREATE TABLE Image_info (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, Radif_customer bigint NOT NULL, DDate varchar(10) NOT NULL, Description varchar(50) NOT NULL);
CREATE TABLE Customer (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY, name varchar(60) NOT NULL, family varchar(60) NOT NULL, nf varchar(120) NOT NULL, phone varchar(11) NOT NULL, mobail varchar(11) NOT NULL);
CREATE INDEX IF NOT EXISTS Images_radif_info ON Images (radif_info);
CREATE INDEX IF NOT EXISTS Image_info_customer ON Image_info (Radif_customer, id);
CREATE INDEX IF NOT EXISTS Customer_name ON Customer (lower(name) text_pattern_ops);
CREATE INDEX IF NOT EXISTS Customer_family ON Customer (lower(family) text_pattern_ops);
CREATE INDEX IF NOT EXISTS Customer_phone ON Customer (lower(phone) text_pattern_ops);
CREATE INDEX IF NOT EXISTS Customer_mobail ON Customer (lower(mobail) text_pattern_ops);
CREATE INDEX IF NOT EXISTS Customer_mobail_key ON Customer (mobail);
INSERT INTO Customer (id, name, family, nf, phone, mobail) OVERRIDING SYSTEM VALUE VALUES (1, 'علی', 'رضایی', 'علی رضایی', '02133445566', '09121234567');
INSERT INTO Customer (id, name, family, nf, phone, mobail) OVERRIDING SYSTEM VALUE VALUES (2, 'Sara', 'Ahmadi', 'Sara Ahmadi', '', '09351112233');
INSERT INTO Customer (id, name, family, nf, phone, mobail) OVERRIDING SYSTEM VALUE VALUES (4, 'مریم', 'کریمی', 'مریم کریمی', '0214455', '09190001122');
INSERT INTO Image_info (id, Radif_customer, DDate, Description) OVERRIDING SYSTEM VALUE VALUES (1, 1, '1402/01/15', 'عکس پرسنلی');
INSERT INTO Image_info (id, Radif_customer, DDate, Description) OVERRIDING SYSTEM VALUE VALUES (2, 1, '1402/03/01', 'عروسی');
INSERT INTO Image_info (id, Radif_customer, DDate, Description) OVERRIDING SYSTEM VALUE VALUES (5, 4, '1403/07/30', '');
INSERT INTO Images (id, radif_info, fldfile) OVERRIDING SYSTEM VALUE VALUES (1, 1, '\x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff'::bytea);
INSERT INTO Images (id, radif_info, fldfile) OVERRIDING SYSTEM VALUE VALUES (2, 2, '\x00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff'::bytea);
INSERT INTO Images (id, radif_info, fldfile) OVERRIDING SYSTEM VALUE VALUES (6, 5, '\x'::bytea);
SELECT setval(pg_get_serial_sequence('customer', 'id'), 5);
SELECT setval(pg_get_serial_sequence('image_info', 'id'), 6);
SELECT setval(pg_get_serial_sequence('images', 'id'), 7);
